/*
 * Copies a download into a staged file in the destination's folder and renames it into place.
 * write_tool_output first opens everything it needs, then does the copy, the flush, the mode and
 * the rename in one lambda whose result decides whether the staged file is removed. The staged
 * file and the final name are both reached through the same folder descriptor, so a folder swapped
 * in the meantime cannot redirect the rename.
 */
#include "core/tool/output_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/tool/output_destination.hpp"
#include "core/tool/tool_instance_id.hpp"
#include "core/tool/tool_output.hpp"
#include "platform/procfs.hpp"

namespace orlix::tool {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

// What a new file gets when nothing is replaced: the usual 0666 under the
// umask; kept private when the umask cannot be read.
unsigned new_file_mode() {
  // A umask of 0022 gives 0644.
  const auto mask = platform::read_umask();
  return mask ? (0666 & ~*mask) : 0600;
}

// Stops at the end of the input or at limit, and leaves it to the caller to judge the count. Reads
// may come back short, so progress follows got. want shrinks near the end: with a limit of
// 134,217,729, 128 full chunks leave a last read of one byte.
base::Result<std::uint64_t> copy_at_most(platform::Files& files, int from, int to, std::uint64_t limit) {
  std::vector<std::byte> buffer(kCopyChunk);
  std::uint64_t total = 0;
  while (total < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - total));
    ORLIX_TRY(std::size_t got, files.read(from, std::span(buffer.data(), want)));
    if (got == 0) break;
    ORLIX_TRY_VOID(files.write_all(to, std::span(buffer.data(), got)));
    total += got;
  }
  return total;
}

}  // namespace

platform::OsResult<platform::UniqueFd> open_folder_without_links(platform::Files& files, const std::string& folder) {
  if (!folder.starts_with('/')) return platform::fail_os(EINVAL, "not an absolute folder: " + folder);
  // Opened for reading, not as a path handle, so that it can be flushed.
  return files.open_no_links(platform::kCurrentFolder, folder, {.directory = true});
}

base::Result<void> write_tool_output(platform::Files& files, const std::string& source,
                                     const std::string& destination, std::uint64_t expected_size,
                                     const FolderOpener& open_folder) {
  ORLIX_TRY(const std::string id, new_tool_instance_id());
  const std::optional<std::string> folder = parent_folder(destination);
  // "/plan.pdf" gives the folder "/" and the name "plan.pdf"; "/out/" gives an empty name and is
  // refused.
  const std::string name = folder ? destination.substr(destination.rfind('/') + 1) : std::string();
  if (!folder || name.empty()) return base::fail(std::string(kMissingSelectedFolder));
  ORLIX_TRY(platform::UniqueFd dir, open_folder(files, *folder));
  const std::string staged = std::string(kStagedOutputPrefix) + id + ".tmp";

  ORLIX_TRY(platform::UniqueFd input, files.open(source, {.access = platform::Access::read, .no_follow = true}));
  // If the name is already taken this fails and returns before the cleanup below, so an entry this
  // call did not create is never removed.
  ORLIX_TRY(platform::UniqueFd output,
            files.open_at(dir.get(), staged,
                          {.access = platform::Access::write,
                           .create = platform::Create::exclusive,
                           .no_follow = true,
                           .mode = 0600}));

  // An early return inside the lambda leaves only the lambda, so each failure from here on reaches
  // the unlink.
  const base::Result<void> written = [&]() -> base::Result<void> {
    // The extra byte exposes an oversized source, which would otherwise be cut at the limit and
    // could pass as complete.
    ORLIX_TRY(const std::uint64_t copied,
              copy_at_most(files, input.get(), output.get(), kMaxToolOutputBytes + 1));
    if (copied != expected_size || copied > kMaxToolOutputBytes) {
      return base::fail(std::string(kDownloadByteLimit));
    }
    ORLIX_TRY_VOID(files.fsync(output.get()));
    unsigned mode = new_file_mode();
    auto replaced = files.stat_at(dir.get(), name, platform::Follow::no_links);
    if (replaced && replaced->type == platform::FileType::regular) {
      // Keeps the permission, set-id and sticky bits.
      mode = replaced->mode & 07777;
    } else if (!replaced && replaced.error().code != ENOENT) {
      return std::unexpected(base::Error(replaced.error()));
    }
    // Done before the rename, so the destination never appears with the staged file's 0600.
    ORLIX_TRY_VOID(files.set_mode(output.get(), mode));
    // Closed explicitly, so that an error reported only at close still prevents the rename.
    ORLIX_TRY_VOID(files.close(std::move(output)));
    ORLIX_TRY_VOID(files.rename_at(dir.get(), staged, dir.get(), name, platform::Replace::allow));
    return {};
  }();
  // The unlink's own result is dropped so that the caller sees the original error.
  if (!written) {
    (void)files.unlink_at(dir.get(), staged, platform::Unlink::file);
    return written;
  }
  // The output is in place; a folder that cannot be flushed does not undo that.
  (void)files.fsync(dir.get());
  return {};
}

}  // namespace orlix::tool
