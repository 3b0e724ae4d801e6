#pragma once
// Opening the local files named on the command line: each argument that may
// name a file is resolved (path_safety.hpp), typed (file_types.hpp), opened
// for reading without ever blocking, measured, hashed and registered in
// FileState under a fresh "file" token, pending for the page; an argument
// that fails leaves a FileRefusal (named as typed, cut to 255 characters).
// read_tool_file runs the same checks without the state and returns a
// standalone tool's bytes for the viewer launcher.
// Thread: any; open_* take the FileState lock for the whole open.
//
// Usage:
//   std::size_t opened = open_command_line_files(state, {"orlix", "notes.orlix"}, "/home/me");
//   FileResult<std::string> token = open_local_file(state, "/tmp/a.orlix", "/");
//   FileResult<std::string> bytes = read_tool_file(files, "pump.orlixtool", cwd);

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/files/file_error.hpp"
#include "core/files/file_identity.hpp"
#include "core/files/file_state.hpp"
#include "platform/files.hpp"

namespace orlix::files {

inline constexpr std::size_t kMaxCommandLineFiles = 256;
inline constexpr std::size_t kMaxDisplayNameChars = 255;
inline constexpr std::string_view kDefaultDisplayName = "Local file";

// Returns how many files were opened; refusals stay in the state.
std::size_t open_command_line_files(FileState& state, std::span<const std::string> arguments,
                                    std::string_view working_folder);

FileResult<std::string> open_local_file(FileState& state, std::string_view argument,
                                        std::string_view working_folder);

struct InspectedFile {
  platform::UniqueFd handle;
  Signature signature;
  FileIdentity identity;
};

FileResult<InspectedFile> open_and_inspect_file(platform::Files& files, const std::string& resolved_path,
                                                std::uint64_t size_limit);

FileResult<std::string> read_tool_file(platform::Files& files, std::string_view argument,
                                       std::string_view working_folder);

std::string local_file_display_name(std::string_view path);

// {"token", "name", "fileType", "size", "revision"}, or nothing when the
// token has no open record.
std::optional<nlohmann::ordered_json> pending_file_entry(const FileStateData& data, const std::string& token);

}  // namespace orlix::files
