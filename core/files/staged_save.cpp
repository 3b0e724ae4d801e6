#include "core/files/staged_save.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/base/u128.hpp"
#include "core/base/utf8.hpp"
#include "core/files/checked_replace.hpp"
#include "core/files/path_safety.hpp"

namespace orlix::files {
namespace {

// Deletes the recovery copy's temporary file on every way out of a commit.
class TemporaryName {
 public:
  TemporaryName(platform::Files& files, int folder, std::string name)
      : files_(files), folder_(folder), name_(std::move(name)) {}
  ~TemporaryName() { (void)files_.unlink_at(folder_, name_, platform::Unlink::file); }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

 private:
  platform::Files& files_;
  int folder_;
  std::string name_;
};

bool same_metadata(const platform::FileStat& a, const platform::FileStat& b) {
  return a.size == b.size && signatures_match(signature_of(a), signature_of(b));
}

// The worksheet's folder must still be the one whose descriptor the save
// holds: renames through that descriptor must land where the path points.
FileResult<void> check_folder_unchanged(platform::Files& files, const std::string& folder_path, int folder) {
  auto by_path =
      files.open_no_links(platform::kCurrentFolder, folder_path, {.directory = true, .path_only = true});
  if (!by_path) return by_path.error().code == ELOOP ? unsafe_path_failure() : conflict_failure();
  auto at_path = files.fstat(by_path->get());
  auto held = files.fstat(folder);
  if (!at_path || !held || at_path->device != held->device || at_path->inode != held->inode) {
    return conflict_failure();
  }
  return {};
}

// The name in the held folder must still be the recorded worksheet, so the
// rename replaces the file the page read and nothing else.
FileResult<void> check_worksheet_in_folder(platform::Files& files, int folder, const std::string& name,
                                           const FileIdentity& identity) {
  auto stat = files.stat_at(folder, name, platform::Follow::no_links);
  if (!stat) return conflict_failure();
  if (stat->type == platform::FileType::symlink) return unsafe_path_failure();
  if (!identity.is(*stat)) return conflict_failure();
  return {};
}

// Whether folder/at holds the recorded worksheet with the content the page
// read: the same file, the same size and modification time (and birth time
// where there is one), the expected revision. It is asked after our own
// rename or swap of the file, so nothing that step moves is compared.
bool holds_expected_worksheet(platform::Files& files, int folder, const std::string& at,
                              const OpenLocalFile& record, std::string_view expected_revision) {
  auto opened = open_shared_read_at(files, folder, at);
  if (!opened || !record.identity.is(opened->stat)) return false;
  if (!matches_across_rename(record.signature, opened->stat)) return false;
  auto revision = hash_file_content(files, opened->fd.get());
  return revision && *revision == expected_revision;
}

// A commit that did not replace the worksheet may still have renamed it and
// put it back (moved aside where the file system cannot swap, then moved
// back when the staged file could not take the name). Where the file system
// keeps no birth time, the record's signature holds the status-change time,
// which those renames moved: once the name holds the very worksheet the
// record describes, unchanged, the record takes the new time, or the next
// save would take our own renames for another program's change.
void rerecord_worksheet_put_back(platform::Files& files, int folder, const std::string& name,
                                 OpenLocalFile& record, std::string_view expected_revision) {
  auto now = files.fstat(record.handle.get());
  if (!now || !matches_across_rename(record.signature, *now)) return;
  // Stat first, content after: a write between the two fails the hash.
  if (!holds_expected_worksheet(files, folder, name, record, expected_revision)) return;
  record.signature = signature_of(*now);
}

bool is_hex_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The session of a save token "write-<pid>-<ns>-<counter>": "<pid>-<ns>".
std::string_view token_session(std::string_view token) {
  constexpr std::string_view kWritePrefix = "write-";
  if (!token.starts_with(kWritePrefix)) return {};
  token.remove_prefix(kWritePrefix.size());
  const std::size_t pid_end = token.find('-');
  const std::size_t counter_start = token.rfind('-');
  if (pid_end == std::string_view::npos || counter_start == pid_end) return {};
  if (!is_hex_digits(token.substr(0, pid_end)) ||
      !is_hex_digits(token.substr(pid_end + 1, counter_start - pid_end - 1)) ||
      !is_hex_digits(token.substr(counter_start + 1))) {
    return {};
  }
  return token.substr(0, counter_start);
}

// A staged file that some other run of the program left: its name is ours,
// its session is not. This run's own saves all share its session, so a
// staged file that a save in FileState holds never matches.
bool is_foreign_staged_name(std::string_view name, std::string_view own_session) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with(kStagedPrefix) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(kStagedPrefix.size());
  name.remove_suffix(kSuffix.size());
  const std::string_view session = token_session(name);
  return !session.empty() && session != own_session;
}

// ".<H>.<32 hex digits>.tmp": the temporary of a recovery copy of the
// worksheet whose name hashes to H.
bool is_recovery_temporary_of(std::string_view name, std::string_view name_hash) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() != 1 + name_hash.size() + 1 + 32 + kSuffix.size()) return false;
  if (!name.starts_with('.') || !name.ends_with(kSuffix)) return false;
  if (name.substr(1, name_hash.size()) != name_hash || name[1 + name_hash.size()] != '.') return false;
  return is_hex_digits(name.substr(2 + name_hash.size(), 32));
}

// Removes names of the folder that `leftover` picks, when they are regular
// files. unlink never follows a link, and refuses a folder swapped in under
// the name; failures are left for the next save to try again.
template <class Leftover>
void remove_leftovers(platform::Files& files, int folder, Leftover leftover) {
  auto entries = files.read_dir_at(folder, ".");
  if (!entries) return;
  for (const platform::DirEntry& entry : *entries) {
    if (!leftover(entry.name)) continue;
    if (entry.type != platform::FileType::regular && entry.type != platform::FileType::unknown) continue;
    auto stat = files.stat_at(folder, entry.name, platform::Follow::no_links);
    if (!stat || stat->type != platform::FileType::regular) continue;
    (void)files.unlink_at(folder, entry.name, platform::Unlink::file);
  }
}

struct RecoveryFolder {
  platform::UniqueFd handle;
};

FileResult<RecoveryFolder> open_recovery_folder(platform::Files& files, int folder) {
  const std::string name(kRecoveryFolderName);
  auto stat = files.stat_at(folder, name, platform::Follow::no_links);
  if (!stat) {
    if (stat.error().code != ENOENT) return io_failure(kCannotInspectRecoveryFolder);
    if (!files.mkdir_at(folder, name, 0700)) return io_failure(kCannotCreateRecoveryFolder);
  } else if (stat->type != platform::FileType::directory) {
    return unsafe_path_failure();
  }
  auto handle = files.open_at(folder, name, {.directory = true, .no_follow = true});
  if (!handle) {
    // Replaced by a link or a file between the two looks.
    if (handle.error().code == ELOOP || handle.error().code == ENOTDIR) return unsafe_path_failure();
    return io_failure(kCannotInspectRecoveryFolder);
  }
  return RecoveryFolder{std::move(*handle)};
}

// Copies the old content into the temporary recovery file; the count of
// bytes copied, or the failure.
FileResult<std::uint64_t> copy_old_content(platform::Files& files, int from, int to) {
  std::array<std::byte, kRecoveryCopyStep> buffer;
  std::uint64_t copied = 0;
  while (copied < kMaxHashedBytes + 1) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), kMaxHashedBytes + 1 - copied));
    auto n = files.pread(from, std::span(buffer).first(want), copied);
    if (!n) return io_failure(kCannotWriteRecoveryCopy);
    if (*n == 0) break;
    if (!files.write_all(to, std::span(buffer).first(*n))) return io_failure(kCannotWriteRecoveryCopy);
    copied += *n;
  }
  return copied;
}

}  // namespace

FileResult<void> check_expected_revision(platform::Files& files, const OpenLocalFile& record,
                                         std::string_view expected_revision) {
  ORLIX_TRY_VOID(verify_file_unchanged(files, record.path, record.handle.get(), record.signature, record.identity));
  if (expected_revision.size() != 64 || record.revision.size() != 64 || expected_revision != record.revision) {
    return conflict_failure();
  }
  ORLIX_TRY(std::string kept, hash_file_content(files, record.handle.get()));
  if (kept != expected_revision) return conflict_failure();
  {
    auto fresh = open_shared_read(files, record.path);
    if (!fresh) return conflict_failure();
    ORLIX_TRY(std::string reopened, hash_file_content(files, fresh->fd.get()));
    if (reopened != expected_revision) return conflict_failure();
  }
  return verify_file_unchanged(files, record.path, record.handle.get(), record.signature, record.identity);
}

FileResult<StagedFile> stage_save(platform::Files& files, const OpenLocalFile& record,
                                  std::string_view write_token) {
  const std::string folder_path = parent_folder(record.path);
  const std::string target_name = final_component(record.path);
  if (folder_path.empty() || target_name.empty()) return io_failure(kCannotPrepareSave);
  ORLIX_TRY(platform::UniqueFd folder, open_folder_without_links(files, folder_path, kCannotPrepareSave));
  // The staged file goes beside the very worksheet the page read, not into
  // whatever folder the path named a moment after the check.
  ORLIX_TRY_VOID(check_worksheet_in_folder(files, folder.get(), target_name, record.identity));
  remove_leftovers(files, folder.get(),
                   [session = token_session(write_token)](std::string_view name) {
                     return is_foreign_staged_name(name, session);
                   });
  std::string name = std::string(kStagedPrefix) + std::string(write_token) + ".tmp";
  auto handle = files.open_at(folder.get(), name,
                              {.access = platform::Access::read_write,
                               .create = platform::Create::exclusive,
                               .no_follow = true,
                               .mode = 0600});
  if (!handle) return io_failure(kCannotPrepareSave);
  return StagedFile{std::move(folder), std::move(name), std::move(*handle)};
}

std::string recovery_name_hash(std::string_view resolved_path) {
  return base::to_hex(base::sha256(base::utf8::to_valid_lossy(final_component(resolved_path))));
}

FileResult<void> commit_staged_save(platform::Files& files, const NanoClock& now_ns, OpenLocalFile& record,
                                    StagedSave& save) {
  const std::string folder_path = parent_folder(record.path);
  const std::string target_name = final_component(record.path);

  ORLIX_TRY_VOID(check_expected_revision(files, record, save.expected_revision()));
  if (folder_path.empty() || target_name.empty()) return unsafe_path_failure();

  // The staged file must hold exactly what the page sent, and be the file
  // this save created, seen by name in the folder the path still names.
  ORLIX_TRY_VOID(check_folder_unchanged(files, folder_path, save.folder()));
  auto staged_by_handle = files.fstat(save.handle());
  auto staged_by_name = files.stat_at(save.folder(), save.staged_name(), platform::Follow::no_links);
  if (!staged_by_handle || !staged_by_name) return io_failure(kCannotInspectStaged);
  if (staged_by_name->type == platform::FileType::symlink) return unsafe_path_failure();
  if (staged_by_name->type != platform::FileType::regular) return file_failure(kInvalidType, kNotRegularFileMessage);
  if (staged_by_handle->size != save.total_bytes()) return conflict_failure();
  if (staged_by_handle->device != staged_by_name->device || staged_by_handle->inode != staged_by_name->inode) {
    return conflict_failure();
  }
  if (!same_metadata(*staged_by_handle, *staged_by_name)) return conflict_failure();
  const std::string written = save.finish_hash();
  {
    auto copy = files.duplicate(save.handle());
    if (!copy) return io_failure(kCannotInspectStaged);
    ORLIX_TRY(std::string staged_hash, hash_file_content(files, copy->get()));
    if (staged_hash != written) return conflict_failure();
  }

  ORLIX_TRY(RecoveryFolder recovery, open_recovery_folder(files, save.folder()));
  const std::string name_hash = recovery_name_hash(record.path);
  // Commits run one at a time under the FileState lock, so every temporary
  // of this worksheet's copies that is there now was left by a killed one.
  remove_leftovers(files, recovery.handle.get(),
                   [&](std::string_view name) { return is_recovery_temporary_of(name, name_hash); });

  const base::Uint128 stamp_ns = now_ns();
  const std::string stamp = base::to_hex_padded(stamp_ns);
  const std::string temporary_name = "." + name_hash + "." + stamp + ".tmp";
  const std::string copy_name = name_hash + "." + stamp + ".bak";

  auto temporary = files.open_at(recovery.handle.get(), temporary_name,
                                 {.access = platform::Access::read_write,
                                  .create = platform::Create::exclusive,
                                  .no_follow = true,
                                  .mode = 0600});
  if (!temporary) return io_failure(kCannotCreateRecoveryCopy);
  TemporaryName temporary_guard(files, recovery.handle.get(), temporary_name);

  ORLIX_TRY(std::uint64_t copied, copy_old_content(files, record.handle.get(), temporary->get()));
  if (!files.fsync(temporary->get())) return io_failure(kCannotFinishRecoveryCopy);
  if (copied != record.size) return conflict_failure();
  ORLIX_TRY(std::string copy_hash, hash_file_content(files, temporary->get()));
  if (copy_hash != save.expected_revision()) return conflict_failure();
  temporary->reset();
  if (!files.rename_at(recovery.handle.get(), temporary_name, recovery.handle.get(), copy_name,
                       platform::Replace::refuse)) {
    return io_failure(kCannotFinishRecoveryCopy);
  }
  if (!files.fsync(recovery.handle.get())) return io_failure(kCannotFinishRecoveryCopy);

  ORLIX_TRY_VOID(check_expected_revision(files, record, save.expected_revision()));
  // The new content keeps the permissions the user gave the worksheet.
  auto old_stat = files.fstat(record.handle.get());
  if (!old_stat || !files.set_mode(save.handle(), old_stat->mode)) return io_failure(kCannotReplaceWorksheet);
  ORLIX_TRY_VOID(check_folder_unchanged(files, folder_path, save.folder()));
  ORLIX_TRY_VOID(check_worksheet_in_folder(files, save.folder(), target_name, record.identity));
  // Another program's version met at the name is kept as the copy after
  // the one just made, so the copies still sort by age.
  const std::string other_copy_name = name_hash + "." + base::to_hex_padded(stamp_ns + 1) + ".bak";
  auto replaced =
      replace_checked(files, {.folder = save.folder(),
                              .staged_name = save.staged_name(),
                              .name = target_name,
                              .staged_fd = save.handle(),
                              .staged_revision = written,
                              .is_expected =
                                  [&](int folder, const std::string& at) {
                                    return holds_expected_worksheet(files, folder, at, record,
                                                                    save.expected_revision());
                                  },
                              .keep = [&](int folder, const std::string& at) -> platform::OsResult<void> {
                                ORLIX_TRY_VOID(files.rename_at(folder, at, recovery.handle.get(), other_copy_name,
                                                               platform::Replace::refuse));
                                (void)files.fsync(recovery.handle.get());
                                return {};
                              }});
  if (!replaced || *replaced == ReplaceOutcome::changed) {
    rerecord_worksheet_put_back(files, save.folder(), target_name, record, save.expected_revision());
  }
  if (!replaced) {
    if (replaced.error().left == save.staged_name()) save.keep_staged_name();
    if (replaced.error().changed) return conflict_failure();
    return io_failure(kCannotReplaceWorksheet);
  }
  if (*replaced == ReplaceOutcome::changed) return conflict_failure();
  // The worksheet is replaced now; a folder that will not flush leaves the
  // rename's durability unknown, which the page must hear about, but the
  // record still has to describe what the path holds.
  const bool folder_flushed = files.fsync(save.folder()).has_value();

  // Reopened in the folder the rename happened in, and taken only as the
  // very file this save wrote: a path looked up again could meet a folder
  // swapped in since, and the record would describe another file.
  auto reopened = files.open_at(save.folder(), target_name,
                                {.access = platform::Access::read, .no_follow = true, .non_blocking = true});
  if (!reopened) {
    if (reopened.error().code == ELOOP) return unsafe_path_failure();
    return io_failure(kSavedButNotReopened);
  }
  ORLIX_TRY(std::string revision, hash_file_content(files, reopened->get()));
  auto stat = files.fstat(reopened->get());
  if (!stat) return io_failure(kSavedButNotInspected);
  if (stat->device != staged_by_handle->device || stat->inode != staged_by_handle->inode) return conflict_failure();
  record.size = stat->size;
  record.revision = std::move(revision);
  record.signature = signature_of(*stat);
  ORLIX_TRY(FileIdentity identity, read_file_identity(files, reopened->get()));
  record.identity = std::move(identity);
  record.handle = std::move(*reopened);

  (void)prune_file_recovery_copies(files, recovery.handle.get(), name_hash, copy_name);
  if (!folder_flushed) return io_failure(kCannotFinishSave);
  return {};
}

platform::OsResult<void> prune_file_recovery_copies(platform::Files& files, int recovery_folder,
                                                    std::string_view name_hash, std::string_view keep) {
  ORLIX_TRY(std::vector<platform::DirEntry> entries, files.read_dir_at(recovery_folder, "."));
  const std::string prefix = std::string(name_hash) + ".";
  std::vector<std::string> copies;
  for (platform::DirEntry& entry : entries) {
    if (!entry.name.starts_with(prefix) || !entry.name.ends_with(".bak")) continue;
    platform::FileType type = entry.type;
    if (type == platform::FileType::unknown) {
      ORLIX_TRY(platform::FileStat stat, files.stat_at(recovery_folder, entry.name, platform::Follow::no_links));
      type = stat.type;
    }
    if (type == platform::FileType::directory || type == platform::FileType::symlink) continue;
    copies.push_back(std::move(entry.name));
  }
  if (copies.size() <= kRecoveryCopiesKept) return {};
  std::sort(copies.begin(), copies.end());
  // After the wall clock stepped back, the copy just made sorts as the
  // oldest; it is the only copy of the content just replaced, so it stays
  // and the oldest of the others go in its place.
  std::size_t surplus = copies.size() - kRecoveryCopiesKept;
  for (const std::string& name : copies) {
    if (surplus == 0) break;
    if (name == keep) continue;
    ORLIX_TRY_VOID(files.unlink_at(recovery_folder, name, platform::Unlink::file));
    --surplus;
  }
  return {};
}

}  // namespace orlix::files
