#include "core/workspace/workspace_paths.hpp"

#include <cerrno>

#include "core/base/ascii.hpp"
#include "core/files/path_safety.hpp"

namespace orlix::workspace {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Symbolic links and the mount points of other file systems below the
// folder: what a Windows folder calls reparse points.
bool is_reparse_point(const platform::FileStat& stat) {
  return stat.type == platform::FileType::symlink || stat.mount_root;
}

// `path` is `root` or lies below it, compared component by component.
bool is_within(std::string_view path, std::string_view root) {
  if (!path.starts_with(root)) return false;
  if (path.size() == root.size() || root == "/") return true;
  return path[root.size()] == '/';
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

WorkspaceResult<std::string> resolve_in_root(platform::Files& files, const OpenedRoot& root,
                                             const Components& components, bool must_exist) {
  auto root_stat = files.lstat(root.path);
  if (!root_stat) return workspace_io_error(kCannotInspectRoot, root_stat.error());
  // The folder itself may be a mount point (a drive); only a link is refused.
  if (root_stat->type != platform::FileType::directory) return root_changed();
  auto canonical_root = files.realpath(root.path);
  if (!canonical_root || *canonical_root != root.path) return root_changed();
  if (root_stat->device != root.device || root_stat->inode != root.inode) return root_changed();

  std::string path = root.path;
  for (const std::string& component : components) {
    if (!path.ends_with('/')) path += '/';
    path += component;
    auto stat = files.lstat(path);
    if (!stat) {
      if (must_exist || stat.error().code != ENOENT) return workspace_io_error(kCannotInspectPath, stat.error());
      // Nothing further down exists either: the rest passes as it stands.
      return join_in_root(root.path, components, components.size());
    }
    if (is_reparse_point(*stat)) return workspace_failure(kUnsafePath, kLinkOnPathMessage);
    auto canonical = files.realpath(path);
    if (!canonical) return workspace_io_error(kCannotInspectPath, canonical.error());
    if (!is_within(*canonical, root.path)) return workspace_failure(kUnsafePath, kLeavesRootMessage);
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
