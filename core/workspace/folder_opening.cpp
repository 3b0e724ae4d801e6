/*
 * Turns a picked path, a picked file: address or a recent record's id into a registered root with
 * a fresh number. The address and the id are first reduced to a plain path, and both then go
 * through open_workspace_folder, the one place that adds to the roots and the recent list. Disk
 * checks run before the state's lock is taken, and the lock then covers numbering, registration
 * and the save together.
 */
#include "core/workspace/folder_opening.hpp"

#include <algorithm>
#include <limits>

#include "core/files/path_safety.hpp"
#include "core/url/url.hpp"

namespace orlix::workspace {
namespace {

std::unexpected<WorkspaceError> not_local() { return workspace_failure(kInvalidFolder, kNotLocalFolderMessage); }

std::unexpected<WorkspaceError> recent_moved() { return workspace_failure(kRecentMissing, kRecentMovedMessage); }

}  // namespace

WorkspaceResult<FolderResponse> open_workspace_folder(WorkspaceState& state, const std::string& path) {
  platform::Files& files = state.files();
  // Resolved first, so that the checks below, the display name, the root and the recent record all
  // use the same path.
  auto canonical = files.realpath(path);
  if (!canonical) return workspace_io_error(kCannotOpenFolder, canonical.error());
  auto stat = files.stat(*canonical);
  if (!stat) return workspace_io_error(kCannotOpenFolder, stat.error());
  if (stat->type != platform::FileType::directory)
    return workspace_failure(kInvalidFolder, kNotAFolderToOpenMessage);
  // What proc, sysfs and their kind show are no files of the user's.
  auto file_system = files.statfs(*canonical);
  if (!file_system) return workspace_io_error(kCannotOpenFolder, file_system.error());
  if (files::classify_file_system(file_system->type) == files::FileSystemKind::pseudo) return not_local();
  std::string name = folder_display_name(*canonical);

  auto guard = state.data().lock();
  if (!guard) return state_unavailable();
  WorkspaceData& data = **guard;
  // One more increment would wrap to 0 and numbers would start to repeat. Poisoning the lock makes
  // later openings answer unavailable as well.
  if (data.next_root == std::numeric_limits<std::uint64_t>::max()) {
    guard->poison();
    return state_unavailable();
  }
  const std::uint64_t root_id = ++data.next_root;
  data.roots.emplace(root_id, OpenedRoot{*canonical, stat->device, stat->inode, stat->created});
  // When remember_folder returns false, or the state has no recent file, nothing is written. A
  // failed save returns from here with the root already registered.
  if (remember_folder(data.recent, *canonical) && state.recent_file()) {
    ORLIX_TRY_VOID(save_recent_folders(files, *state.recent_file(), data.recent));
  }
  return FolderResponse{root_id, std::move(name)};
}

// The path is copied out in an inner block because open_workspace_folder takes the same lock
// itself, so the guard must be gone by then.
WorkspaceResult<FolderResponse> open_recent_folder(WorkspaceState& state, std::string_view id) {
  std::string path;
  {
    auto guard = state.data().lock();
    if (!guard) return state_unavailable();
    const std::vector<RecentRecord>& recent = (*guard)->recent;
    auto found = std::find_if(recent.begin(), recent.end(), [&](const RecentRecord& r) { return r.id == id; });
    if (found == recent.end()) return workspace_failure(kRecentMissing, kRecentUnknownMessage);
    path = found->path;
  }
  platform::Files& files = state.files();
  // lstat looks at the last component itself, so a link put in the folder's place is not taken for
  // a folder.
  auto stat = files.lstat(path);
  if (!stat || stat->type != platform::FileType::directory) return recent_moved();
  auto canonical = files.realpath(path);
  // Catches links higher up in the path and stored paths that are not canonical: "/d/w/." resolves
  // to "/d/w" and is refused.
  if (!canonical || *canonical != path) return recent_moved();
  return open_workspace_folder(state, path);
}

WorkspaceResult<std::string> folder_address_to_path(std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed || parsed->scheme() != "file") return not_local();
  const std::string host = parsed->hostname();
  if (!host.empty() && host != "localhost") return not_local();
  // A query or fragment is no part of a folder's name.
  if (parsed->query() || parsed->fragment()) return not_local();
  std::string path = url::percent_decode(parsed->pathname());
  // Tested after decoding, since "%00" turns into a NUL only then.
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) return not_local();
  return path;
}

WorkspaceResult<WorkspaceResponse> open_picked_folder(WorkspaceState& state,
                                                      const std::optional<PickedChoice>& choice) {
  if (!choice) return CancelledResponse{};
  std::string path = choice->value;
  if (choice->kind == PickedChoice::Kind::address) {
    ORLIX_TRY(path, folder_address_to_path(choice->value));
  }
  ORLIX_TRY(FolderResponse folder, open_workspace_folder(state, path));
  return folder;
}

}  // namespace orlix::workspace
