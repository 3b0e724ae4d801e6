#pragma once
// check_tool_output_destination: whether a chosen path is a plain local
// place for a tool output. Run when the Save dialog answers and again by
// the output saver just before it writes.
//   1. is_tool_output_path (tool_output.hpp) accepts the path for the kind;
//   2. the file system of the destination's folder is a local one
//      (platform/local_file_systems.hpp): network and FUSE mounts, and a
//      folder that cannot be asked, are refused;
//   3. the path itself and every folder above it, up to "/", read without
//      following links: a symbolic link anywhere is refused; a missing entry
//      is allowed only for the destination itself; any other failure is
//      refused.
// The destination may exist (a file the user agreed to replace) or not;
// every folder above it must exist.
// Thread: any; reads only.
//
// Usage:
//   if (!check_tool_output_destination(files, chosen, kind)) return std::nullopt;

#include <optional>
#include <string>
#include <string_view>

#include "core/tool/tool_output.hpp"
#include "platform/files.hpp"

namespace orlix::tool {

bool check_tool_output_destination(platform::Files& files, std::string_view path, ToolOutputKind kind);

// The folder part of an absolute path ("/" for a file at the root); nothing
// for a path without a folder.
std::optional<std::string> parent_folder(std::string_view path);

}  // namespace orlix::tool
