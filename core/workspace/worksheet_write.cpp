/*
 * Saves a worksheet by writing its new content to a temporary file in the same folder and then
 * moving that into place, so the worksheet's own name never shows half-written content. The
 * request is decoded and compared with the file on disk first, and after staging the path and
 * revision are checked again because another program may have acted meanwhile. A new worksheet is
 * linked in without overwriting; an existing one is first copied to the recovery folder and then
 * exchanged through replace_checked. SaveContext carries the shared values through these steps,
 * and a guard removes the temporary on each way out unless it must stay.
 */
#include "core/workspace/worksheet_write.hpp"

#include <cerrno>
#include <optional>
#include <span>
#include <string>

#include "core/base/base64.hpp"
#include "core/base/u128.hpp"
#include "core/files/checked_replace.hpp"
#include "core/workspace/folder_reach.hpp"
#include "core/workspace/recovery_copies.hpp"
#include "core/workspace/sha256_hex.hpp"
#include "core/workspace/worksheet_read.hpp"
#include "core/workspace/workspace_paths.hpp"

namespace orlix::workspace {
namespace {

// Removes a temporary name of a folder when the request ends, unless it
// was renamed into place; a name already gone is fine.
class LeftoverName {
 public:
  LeftoverName(platform::Files& files, int folder, std::string name)
      : files_(files), folder_(folder), name_(std::move(name)) {}
  ~LeftoverName() {
    if (name_.empty()) return;
    if (files_.stat_at(folder_, name_, platform::Follow::no_links)) {
      (void)files_.unlink_at(folder_, name_, platform::Unlink::file);
    }
  }
  LeftoverName(const LeftoverName&) = delete;
  LeftoverName& operator=(const LeftoverName&) = delete;
  // Disarms the destructor, both after a rename and when the file has to outlive the request.
  void gone() { name_.clear(); }

 private:
  platform::Files& files_;
  // Borrowed, not owned: the folder's descriptor must stay open until this object is destroyed.
  int folder_;
  std::string name_;
};

// A mount point counts too, whatever its type, since a single file can also be one.
bool is_folder_or_link(const platform::FileStat& stat) {
  return stat.type == platform::FileType::directory || stat.type == platform::FileType::symlink ||
         stat.mount_root;
}

std::unexpected<WorkspaceError> conflict() { return workspace_failure(kConflict, kConflictMessage); }

// Everything the two halves of a save share.
struct SaveContext {
  // The references point at locals and parameters of write_worksheet_file, so the context must not
  // outlive that call.
  platform::Files& files;
  const OpenedRoot& root;
  const WorkspaceRequest& request;
  const std::string& bytes;
  const std::string& revision;  // of `bytes`
  const std::string& name;
  const ReachedFolder& at;
  // Kept as a number beside its text because replace_worksheet needs the stamp plus one.
  base::Uint128 nanos_value;
  std::string nanos;
  std::string seq;
  std::string staged_name;
  // Stays open through the whole save: the content, the flush, the permissions and replace_checked
  // all use this descriptor.
  platform::UniqueFd staged;
  // The staged name holds another program's version that could be put
  // nowhere else: it must outlive the request.
  bool keep_staged_name = false;
};

// The stem of a staged name of fixed length, for a worksheet whose name
// leaves no room for the stamps: tied to the worksheet by a hash of its
// name, so a killed save's leftover is still found.
std::string short_staged_stem(std::string_view name) { return "orlix-" + sha256_hex(name).substr(0, 16); }

// Always succeeds, so a caller can return it as its last step.
WorkspaceResult<void> flush_folder(platform::Files& files, int folder) {
  // Some file systems (and shares) cannot flush a folder; the link or
  // rename stands either way.
  (void)files.fsync(folder);
  return {};
}

WorkspaceResult<void> create_worksheet(SaveContext& c) {
  // A hard link fails if the name exists, so a worksheet that appeared after the last look is not
  // overwritten.
  auto linked = c.files.link_at(c.at.folder(), c.staged_name, c.at.folder(), c.name);
  if (!linked) {
    const int code = linked.error().code;
    if (code != EPERM && code != EOPNOTSUPP) return workspace_io_error(kCannotCreateWorksheet, linked.error());
    // No hard links here (FAT, exFAT, some shares): a rename that refuses
    // to replace keeps the promise never to overwrite.
    auto renamed =
        c.files.rename_at(c.at.folder(), c.staged_name, c.at.folder(), c.name, platform::Replace::refuse);
    if (!renamed) return workspace_io_error(kCannotCreateWorksheet, renamed.error());
    return flush_folder(c.files, c.at.folder());
  }
  (void)flush_folder(c.files, c.at.folder());
  // Both names now refer to the same file, so this removes only the extra name. If it fails, the
  // worksheet is already saved, which is why the error has its own message.
  if (auto removed = c.files.unlink_at(c.at.folder(), c.staged_name, platform::Unlink::file); !removed) {
    return workspace_io_error(kSavedButStagedLeft, removed.error());
  }
  return {};
}

WorkspaceResult<void> write_recovery_copy(SaveContext& c, int recovery, const std::string& temporary,
                                          const std::string& copy, const std::string& current) {
  auto fd = c.files.open_at(recovery, temporary,
                            {.access = platform::Access::write,
                             .create = platform::Create::exclusive,
                             .no_follow = true,
                             .mode = 0600});
  if (!fd) return workspace_io_error(kCannotPrepareRecoveryCopy, fd.error());
  // Set up only after the exclusive open succeeded; otherwise a file that was already there under
  // this name would be deleted.
  LeftoverName guard(c.files, recovery, temporary);
  if (auto written = c.files.write_all(fd->get(), std::as_bytes(std::span(current))); !written) {
    return workspace_io_error(kCannotFinishRecoveryCopy, written.error());
  }
  // Flushed before the rename, so that after a crash the final name does not stand for content
  // that never reached the disk.
  if (auto flushed = c.files.fsync(fd->get()); !flushed) {
    return workspace_io_error(kCannotFinishRecoveryCopy, flushed.error());
  }
  fd->reset();
  if (auto renamed = c.files.rename_at(recovery, temporary, recovery, copy, platform::Replace::refuse);
      !renamed) {
    return workspace_io_error(kCannotFinishRecoveryCopy, renamed.error());
  }
  guard.gone();
  return flush_folder(c.files, recovery);
}

// Puts the old content in the recovery folder before touching the worksheet, so a failure in a
// later step still leaves a copy of it. `current` must be the content whose revision the request
// expects, and `old_mode` the permissions of that file.
WorkspaceResult<void> replace_worksheet(SaveContext& c, const std::string& current, unsigned old_mode) {
  ORLIX_TRY(platform::UniqueFd recovery, open_recovery_folder(c.files, c.at.root()));
  const std::string key = recovery_key(c.request.path, c.name);
  // Has to run before this save writes its own temporary, whose name matches the same pattern and
  // would be removed.
  remove_killed_temporaries(c.files, recovery.get(), {key});
  const std::string copy = stamped_name(key, c.nanos, c.seq, kCopySuffix);
  const std::string temporary = stamped_name("." + key, c.nanos, c.seq, kTemporarySuffix);
  ORLIX_TRY_VOID(write_recovery_copy(c, recovery.get(), temporary, copy, current));

  // The copy exists from here on, whatever follows.
  ORLIX_TRY(Components again, validate_relative_path(c.request.path, false));
  ORLIX_TRY_VOID(resolve_in_root(c.files, c.root, again, true));
  // Read once more because writing and flushing the copy took time. A conflict here leaves the new
  // copy in the folder.
  ORLIX_TRY(std::string now, read_worksheet(c.files, c.at.folder(), c.name));
  if (sha256_hex(now) != *c.request.expected_revision) return conflict();

  // The new content keeps the permissions the user gave the worksheet.
  if (auto moded = c.files.set_mode(c.staged.get(), old_mode); !moded) {
    return workspace_io_error(kCannotReplaceWorksheet, moded.error());
  }
  // Another program's version met at the name is kept as the copy after
  // the one just made, so the copies still sort by age.
  const std::string other_copy = stamped_name(key, base::to_decimal(c.nanos_value + 1), c.seq, kCopySuffix);
  auto replaced =
      files::replace_checked(c.files,
                             {.folder = c.at.folder(),
                              .staged_name = c.staged_name,
                              .name = c.name,
                              .staged_fd = c.staged.get(),
                              .staged_revision = c.revision,
                              .is_expected =
                                  [&](int folder, const std::string& at) {
                                    // A version that cannot be read counts as not expected, so it
                                    // is never taken for the one the user meant to replace.
                                    auto there = read_worksheet(c.files, folder, at);
                                    return there && sha256_hex(*there) == *c.request.expected_revision;
                                  },
                              .keep = [&](int folder, const std::string& at) -> platform::OsResult<void> {
                                ORLIX_TRY_VOID(c.files.rename_at(folder, at, recovery.get(), other_copy,
                                                                 platform::Replace::refuse));
                                (void)flush_folder(c.files, recovery.get());
                                return {};
                              }});
  if (!replaced) {
    // If the version left over sits under the staged name, the guard in write_worksheet_file would
    // delete it; the flag prevents that.
    if (replaced.error().left == c.staged_name) c.keep_staged_name = true;
    if (replaced.error().changed) return conflict();
    return workspace_io_error(kCannotReplaceWorksheet, replaced.error().error);
  }
  // Not an error of the call, but the request still answers with a conflict, and pruning is
  // skipped.
  if (*replaced == files::ReplaceOutcome::changed) return conflict();
  (void)flush_folder(c.files, c.at.folder());
  (void)prune_worksheet_recovery_copies(c.files, c.root, recovery.get(), key, copy);
  // The worksheet is already in place, so a failed flush or pruning does not turn the save into an
  // error.
  return {};
}

// Fills and flushes the staged file before anything gets the worksheet's name, then looks at the
// name afresh to choose between creating and replacing.
WorkspaceResult<void> save_worksheet(SaveContext& c) {
  if (auto written = c.files.write_all(c.staged.get(), std::as_bytes(std::span(c.bytes))); !written) {
    return workspace_io_error(kCannotPrepareWorksheet, written.error());
  }
  if (auto flushed = c.files.fsync(c.staged.get()); !flushed) {
    return workspace_io_error(kCannotPrepareWorksheet, flushed.error());
  }

  ORLIX_TRY(Components again, validate_relative_path(c.request.path, false));
  ORLIX_TRY_VOID(resolve_in_root(c.files, c.root, again, false));

  auto stat = c.files.stat_at(c.at.folder(), c.name, platform::Follow::no_links);
  if (!stat) {
    // The user was editing a worksheet that has since gone; creating it anew would hide that.
    if (c.request.expected_revision) return conflict();
    return create_worksheet(c);
  }
  if (is_folder_or_link(*stat)) {
    if (stat->type == platform::FileType::directory && !stat->mount_root) {
      return workspace_failure(kInvalidType, kFolderOrLinkNameMessage);
    }
    return workspace_failure(kUnsafePath, kLinkOnPathMessage);
  }
  ORLIX_TRY(std::string current, read_worksheet(c.files, c.at.folder(), c.name));
  // No expected revision means the request was to create, so a file that appeared since the first
  // look is a conflict. That test also has to come first, as the comparison dereferences the
  // optional.
  if (!c.request.expected_revision || sha256_hex(current) != *c.request.expected_revision) return conflict();
  return replace_worksheet(c, current, stat->mode);
}

}  // namespace

WorkspaceResult<SavedResponse> write_worksheet_file(platform::Files& files, const files::NanoClock& now_ns,
                                                    const OpenedRoot& root, const WorkspaceRequest& request,
                                                    std::uint64_t seq) {
  // Checked on the text first, so an oversized request is refused without decoding it; the decoded
  // size is checked below.
  if (request.base64.size() > kMaxBase64Characters) return workspace_failure(kTooLarge, kTooLargeMessage);
  std::string bytes;
  if (!base::base64_decode_into(request.base64, bytes))
    return workspace_failure(kInvalidArchive, kNotBase64Message);
  if (bytes.size() > kMaxWorksheetBytes) return workspace_failure(kTooLarge, kTooLargeMessage);

  ORLIX_TRY(WorksheetPath target, resolve_worksheet_path(files, root, request.path, false));
  const Components& parts = target.components;
  const std::string& name = parts.back();
  ORLIX_TRY(ReachedFolder at, reach_folder(files, root, parts, parts.size() - 1, kCannotInspectWorksheet));

  std::optional<std::string> current;
  bool replacing = false;
  auto stat = files.stat_at(at.folder(), name, platform::Follow::no_links);
  if (!stat) {
    // Only a missing file means a new worksheet; after any other error it is unknown whether one
    // is there.
    if (stat.error().code != ENOENT) return workspace_io_error(kCannotInspectWorksheet, stat.error());
  } else {
    if (is_folder_or_link(*stat)) return workspace_failure(kInvalidType, kFolderOrLinkNameMessage);
    if (stat->type != platform::FileType::regular)
      return workspace_failure(kInvalidType, kNotWorksheetFileMessage);
    ORLIX_TRY(current, read_worksheet(files, at.folder(), name));
    replacing = true;
  }
  // A file and an expected revision must come together or both be absent. A file without a
  // revision would be overwritten unseen, and a revision without a file means the worksheet has
  // gone. The next line relies on this when it dereferences the revision.
  if (replacing != request.expected_revision.has_value()) return conflict();
  if (current && sha256_hex(*current) != *request.expected_revision) return conflict();
  // Frees up to 25 MiB before staging; save_worksheet reads the file again anyway.
  current.reset();

  const std::string revision = sha256_hex(bytes);
  SaveContext c{.files = files,
                .root = root,
                .request = request,
                .bytes = bytes,
                .revision = revision,
                .name = name,
                .at = at,
                .nanos_value = now_ns(),
                .nanos = {},
                .seq = std::to_string(seq),
                .staged_name = {},
                .staged = {}};
  c.nanos = base::to_decimal(c.nanos_value);
  const std::string short_stem = short_staged_stem(name);
  // Both stems are cleared, since a killed save may have used either, and before this save's own
  // file exists, which would match too.
  remove_killed_temporaries(files, at.folder(), {name, short_stem});
  // Captures the context by reference, so the second call uses the shorter name. A replacement
  // starts private and gets the old permissions later; a new file asks for 0666, which the umask
  // normally narrows.
  auto create_staged = [&] {
    return files.open_at(at.folder(), c.staged_name,
                         {.access = platform::Access::read_write,
                          .create = platform::Create::exclusive,
                          .no_follow = true,
                          .mode = replacing ? 0600u : 0666u});
  };
  c.staged_name = stamped_name("." + name, c.nanos, c.seq, kTemporarySuffix);
  auto staged = create_staged();
  // With a usual limit of 255 bytes, a 240-byte name plus dots, 19 digits, a one-digit seq and
  // ".tmp" makes 267. The short stem has 22 characters and gives 49.
  if (!staged && staged.error().code == ENAMETOOLONG) {
    c.staged_name = stamped_name("." + short_stem, c.nanos, c.seq, kTemporarySuffix);
    staged = create_staged();
  }
  if (!staged) return workspace_io_error(kCannotPrepareWorksheet, staged.error());
  c.staged = std::move(*staged);
  // Declared after the context and the reached folder, so it is destroyed before them, while the
  // folder's descriptor is still open.
  LeftoverName guard(files, at.folder(), c.staged_name);
  auto saved = save_worksheet(c);
  if (c.keep_staged_name) guard.gone();
  if (!saved) return std::unexpected(std::move(saved.error()));
  // This hash of the saved bytes is what a later save has to give as its expected revision.
  return SavedResponse{revision};
}

}  // namespace orlix::workspace
