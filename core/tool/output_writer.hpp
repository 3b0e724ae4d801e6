#pragma once
// write_tool_output: copies a finished download into the destination the
// user chose, through a staged file beside it, so the destination changes
// only by one rename and only to a complete copy of the expected size.
//
//   1. a fresh instance id names the staged file ".orlix-output-<id>.tmp";
//   2. the destination's folder is opened with no symbolic link on any
//      component (a folder swapped for a link after the checks is refused),
//      and everything below happens relative to that descriptor;
//   3. the source is opened for reading without following a link;
//   4. the staged file is created exclusively, mode 0600;
//   5. at most 134,217,729 bytes are copied; the count must equal the
//      expected size and be at most 134,217,728 ("download byte limit");
//   6. the staged file is flushed, given the replaced file's mode (or the
//      mode a new file gets under the process's umask), closed and renamed
//      over the destination; then the folder is flushed.
// Any failure after the staged file exists removes it; the destination is
// then untouched. A destination without a folder: "missing selected folder".
// Errors: those sentences, or the failing call's.
// Thread: any (the output saver's thread).
//
// Usage:
//   ORLIX_TRY_VOID(write_tool_output(files, download_path, destination, announced_size));

#include <cstdint>
#include <functional>
#include <string>

#include "core/base/error.hpp"
#include "platform/files.hpp"

namespace orlix::tool {

inline constexpr std::string_view kStagedOutputPrefix = ".orlix-output-";
inline constexpr std::string_view kMissingSelectedFolder = "missing selected folder";
inline constexpr std::string_view kDownloadByteLimit = "download byte limit";

// Opens an absolute folder for *at calls and fsync, refusing a symbolic
// link at any component.
using FolderOpener = std::function<platform::OsResult<platform::UniqueFd>(platform::Files&, const std::string&)>;

// The opener the program uses: Files' no-link open of an absolute folder.
platform::OsResult<platform::UniqueFd> open_folder_without_links(platform::Files& files, const std::string& folder);

base::Result<void> write_tool_output(platform::Files& files, const std::string& source,
                                     const std::string& destination, std::uint64_t expected_size,
                                     const FolderOpener& open_folder = open_folder_without_links);

}  // namespace orlix::tool
