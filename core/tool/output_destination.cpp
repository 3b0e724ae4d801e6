/*
 * Tests a destination by its text, then by its file system, then by an lstat of each entry from
 * the path up to "/", climbing with parent_folder.
 */
#include "core/tool/output_destination.hpp"

#include <cerrno>
#include <string>

#include "platform/local_file_systems.hpp"

namespace orlix::tool {

std::optional<std::string> parent_folder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash == 0) return std::string("/");
  return std::string(path.substr(0, slash));
}

bool check_tool_output_destination(platform::Files& files, std::string_view path, ToolOutputKind kind) {
  if (!is_tool_output_path(path, kind)) return false;
  const std::optional<std::string> folder = parent_folder(path);
  if (!folder) return false;
  // Asks about the folder because the file itself may not exist yet.
  const auto volume = files.statfs(*folder);
  if (!volume || !platform::is_local_file_system(volume->type)) return false;

  std::string current(path);
  for (;;) {
    const auto entry = files.lstat(current);
    if (entry) {
      if (entry->type == platform::FileType::symlink) return false;
    } else if (entry.error().code != ENOENT || current != path) {
      return false;
    }
    if (current == "/") return true;
    // Relies on an absolute path: "/out/a.pdf" gives "/out", then "/", where the loop returns.
    current = *parent_folder(current);
  }
}

}  // namespace orlix::tool
