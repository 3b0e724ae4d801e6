#include "core/workspace/workspace_paths.hpp"

#include <cerrno>

#include "core/base/ascii.hpp"
#include "core/files/path_safety.hpp"
#include "platform/path_limits.hpp"

namespace orlix::workspace {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Symbolic links and the mount points of other file systems below the
// folder: what a Windows folder calls reparse points.
bool is_reparse_point(const platform::FileStat& stat) {
  return stat.type == platform::FileType::symlink || stat.mount_root;
}

std::unexpected<WorkspaceError> root_changed() { return workspace_failure(kUnsafePath, kRootChangedMessage); }

}  // namespace

WorkspaceResult<Components> validate_relative_path(std::string_view text, bool allow_empty) {
  auto refuse = [] { return workspace_failure(kInvalidPath, kBadRelativePathMessage); };
  if (text.empty()) {
    if (allow_empty) return Components{};
    return refuse();
  }
  if (is_separator(text.front()) || text.find('\0') != std::string_view::npos) return refuse();
  Components out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view part = text.substr(start, end - start);
    // passes_name_rules refuses "", "." and ".." too: each ends in a dot or
    // is empty.
    if (part.empty() || part == "." || part == ".." || !files::passes_name_rules(part)) return refuse();
    out.emplace_back(part);
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

std::string join_in_root(const std::string& root, const Components& components, std::size_t count) {
  std::string out = root;
  for (std::size_t i = 0; i < count && i < components.size(); ++i) {
    if (!out.ends_with('/')) out += '/';
    out += components[i];
  }
  return out;
}

bool is_opened_folder(const platform::FileStat& stat, const OpenedRoot& root) {
  if (stat.device != root.device || stat.inode != root.inode) return false;
  // A folder deleted and made again may get the same inode; where the file
  // system keeps birth times, it has another one.
  if (root.created && stat.created && *root.created != *stat.created) return false;
  return true;
}

WorkspaceResult<std::string> resolve_in_root(platform::Files& files, const OpenedRoot& root,
                                             const Components& components, bool must_exist) {
  auto root_stat = files.lstat(root.path);
  if (!root_stat) return workspace_io_error(kCannotInspectRoot, root_stat.error());
  // The folder itself may be a mount point (a drive); only a link is refused.
  if (root_stat->type != platform::FileType::directory) return root_changed();
  auto canonical_root = files.realpath(root.path);
  if (!canonical_root || *canonical_root != root.path) return root_changed();
  if (!is_opened_folder(*root_stat, root)) return root_changed();
  if (components.empty()) return root.path;

  // One walk down from the opened folder, each step looked up in the one
  // before by its own name: the cost grows with the depth, not with its
  // square as it would were every step looked up by its whole path.
  auto root_fd = files.open_no_links(platform::kCurrentFolder, root.path, {.directory = true, .path_only = true});
  if (!root_fd) {
    if (root_fd.error().code == ELOOP) return root_changed();
    return workspace_io_error(kCannotInspectRoot, root_fd.error());
  }
  auto opened_root = files.fstat(root_fd->get());
  if (!opened_root) return workspace_io_error(kCannotInspectRoot, opened_root.error());
  if (!is_opened_folder(*opened_root, root)) return root_changed();

  platform::UniqueFd held = std::move(*root_fd);
  std::string path = root.path;
  std::size_t deepest = 0;  // how much of `path` the last step found takes
  platform::FileStat deepest_stat;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!path.ends_with('/')) path += '/';
    path += components[i];
    // The system takes no longer path in one call, so none is answered here.
    if (path.size() >= platform::kMaxPathBytes) return workspace_io_error(kCannotInspectPath, ENAMETOOLONG);
    // A step on the way is held open, link or not, so the next one is looked
    // up in what was looked at; the last is only looked at. Looking up in
    // something that is no folder answers ENOTDIR.
    const bool last = i + 1 == components.size();
    platform::UniqueFd step;
    auto stat = [&]() -> platform::OsResult<platform::FileStat> {
      if (last) return files.stat_at(held.get(), components[i], platform::Follow::no_links);
      auto opened = files.open_at(held.get(), components[i], {.no_follow = true, .path_only = true});
      if (!opened) return std::unexpected(std::move(opened.error()));
      step = std::move(*opened);
      return files.fstat(step.get());
    }();
    if (!stat) {
      if (must_exist || stat.error().code != ENOENT) return workspace_io_error(kCannotInspectPath, stat.error());
      // Nothing further down exists either: the rest passes as it stands.
      path = join_in_root(root.path, components, components.size());
      break;
    }
    if (is_reparse_point(*stat)) return workspace_failure(kUnsafePath, kLinkOnPathMessage);
    deepest = path.size();
    deepest_stat = *stat;
    if (!last) held = std::move(step);
  }
  // The steps were found through the folders walked, which another program
  // may have moved meanwhile: the path must still lead to the same place,
  // or it now leads somewhere outside.
  if (deepest > 0) {
    auto again = files.lstat(path.substr(0, deepest));
    if (!again || again->device != deepest_stat.device || again->inode != deepest_stat.inode)
      return workspace_failure(kUnsafePath, kLeavesRootMessage);
  }
  return path;
}

bool has_worksheet_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  return base::equals_ignoring_ascii_case(extension, "orlix");
}

WorkspaceResult<WorksheetPath> resolve_worksheet_path(platform::Files& files, const OpenedRoot& root,
                                                      std::string_view text, bool must_exist) {
  ORLIX_TRY(Components components, validate_relative_path(text, false));
  if (!has_worksheet_extension(components.back()))
    return workspace_failure(kInvalidType, kNotWorksheetNameMessage);
  ORLIX_TRY(std::string full, resolve_in_root(files, root, components, must_exist));
  const std::string folder = join_in_root(root.path, components, components.size() - 1);
  auto stat = files.stat(folder);
  if (!stat || stat->type != platform::FileType::directory) {
    return workspace_failure(kInvalidPath, kMissingWorksheetFolderMessage);
  }
  return WorksheetPath{std::move(full), std::move(components)};
}

}  // namespace orlix::workspace
