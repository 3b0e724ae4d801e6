#pragma once
// Whether a path that came from outside (a command-line argument, a tool
// file handed to the launcher) may be opened as a local file.
//   - The lexical rules keep worksheets portable to every desktop we ship
//     on: at most kMaxPathArgumentBytes bytes; no leading "//" or "\\"; no
//     NUL; a colon only as "X:/" at the very start (and even then the name
//     "X:" is refused on this system); no ".." above the root; no name that
//     ends in a dot or space, holds a control or one of < > : " | ? * \, or
//     whose stem is a reserved device name (CON, PRN, AUX, NUL, CONIN$,
//     CONOUT$, CLOCK$, COM1-9, LPT1-9 and the superscript forms).
//   - The file-system rules: no symbolic link on any component; the last
//     component a regular file (folders, FIFOs, sockets and devices are
//     invalid_type); not on a network share (NFS, SMB/CIFS, FUSE, 9p, ...)
//     nor on a pseudo file system (proc, sysfs, debugfs, ...), both
//     unsafe_path, told by the statfs magic of the file itself.
//   - The path is reached with Files::open_no_links, so a folder on the way
//     swapped for a link between two looks is refused, never followed.
//   - The resolved path is the absolute, lexically normal one ("/" joins,
//     no "." or ".."); with no link on the way it is its canonical form.
// Errors are FileError values with the fixed sentences of file_error.hpp.
// Stateless; any thread.
//
// Usage:
//   FileResult<std::string> path = resolve_local_path(files, argv[1], cwd);
//   if (!path) refuse(path.error());
//   auto plain = normalize_local_path("../a/notes.orlix", "/home/me/work");

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/file_error.hpp"
#include "platform/files.hpp"

namespace orlix::files {

inline constexpr std::size_t kMaxPathArgumentBytes = 32'768;

// The lexical half: the argument joined to the working folder and walked
// into its normal form. Touches nothing on disk.
FileResult<std::string> normalize_local_path(std::string_view argument, std::string_view working_folder);

// The rules for one ordinary path component (already not "." or "..").
bool passes_name_rules(std::string_view name);

// A path reached with no link on any component (an O_PATH descriptor)
// and what fstat saw through it.
struct ReachedPath {
  platform::UniqueFd handle;
  platform::FileStat stat;
};

// No link on the way to path, and path itself a regular file: unsafe_path
// for a link, invalid_type for anything but a regular file, io
// kCannotInspectOnPath when the path cannot be reached or inspected.
FileResult<ReachedPath> reach_regular_file(platform::Files& files, const std::string& path);
FileResult<void> check_path_links(platform::Files& files, const std::string& path);

// The folder at path opened for *_at calls and fsync, with no link on any
// component; unsafe_path for a link on the way, io `message` otherwise.
FileResult<platform::UniqueFd> open_folder_without_links(platform::Files& files, const std::string& path,
                                                         std::string_view message);

enum class FileSystemKind { local, network, pseudo };
FileSystemKind classify_file_system(std::uint64_t statfs_magic);

// The whole check: the lexical half, the links, the canonical form and the
// share test. The result is what callers store and open.
FileResult<std::string> resolve_local_path(platform::Files& files, std::string_view argument,
                                           std::string_view working_folder);

// The folder part of a resolved path ("/" for a file in the root), and the
// last component.
std::string parent_folder(std::string_view resolved_path);
std::string final_component(std::string_view resolved_path);

}  // namespace orlix::files
