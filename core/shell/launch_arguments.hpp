#pragma once
// Sorting of one start's command line into the three kinds of process: tool
// files for offline viewers, everything else for the main application, and
// whether the main application is needed at all.
//   - At most kMaxExaminedArguments arguments after the program name are
//     looked at; later ones are dropped, neither sorted nor kept.
//   - Nothing here touches the disk: a tool file that does not exist is still
//     a tool file (the launcher reports it), so a start sorts the same way
//     whatever the working folder holds.
//   - Arguments are kept byte for byte; only the tests for links and options
//     look at a copy made valid UTF-8 (ill-formed bytes read as U+FFFD).
// The same rules serve the process's own arguments and the list a later
// start forwards. Pure functions; any thread.
//
// Usage:
//   const LaunchArguments args = classify_arguments({argv, argv + argc});
//   if (!args.main_app) return run_tools_only(args.tool_files);
//   start_main_app(args.other_arguments);   // program name first

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlix::shell {

inline constexpr std::size_t kMaxExaminedArguments = 256;

// The program name used when the list is empty.
inline constexpr std::string_view kDefaultProgramName = "orlix";

struct LaunchArguments {
  std::vector<std::string> tool_files;       // command-line order
  std::vector<std::string> other_arguments;  // program name first
  bool main_app = false;
  friend bool operator==(const LaunchArguments&, const LaunchArguments&) = default;
};

LaunchArguments classify_arguments(std::span<const std::string> arguments);

// Whether an argument may name a local file: not empty, not an option ("-"
// first), not "/?", no "://" in it, not a link of the `orlix` scheme (any
// letter case), and no "exe" extension (any letter case).
bool is_local_file_argument(std::string_view argument);

// Whether an argument is a link of the `orlix` scheme ("orlix:" first, any
// letter case).
bool is_orlix_link(std::string_view argument);

// The extension of the path's last component ("b.tar.gz" gives "gz"), or ""
// when it has none: no dot, or only a leading one (".profile").
std::string_view path_extension(std::string_view path);

}  // namespace orlix::shell
