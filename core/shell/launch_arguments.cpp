#include "core/shell/launch_arguments.hpp"

#include "core/base/ascii.hpp"
#include "core/base/path_name.hpp"

namespace orlix::shell {

using base::equals_ignoring_ascii_case;

// The tests below look only at ASCII patterns. A lossy UTF-8 copy differs
// from the bytes only where they are ill-formed, and U+FFFD never forms an
// ASCII pattern, so testing the bytes themselves gives the same answers.

bool is_orlix_link(std::string_view argument) { return base::starts_with_ignoring_ascii_case(argument, "orlix:"); }

std::string_view path_extension(std::string_view path) {
  // Trailing slashes and "." components do not name the file.
  const std::string_view name = base::final_path_component(path);
  if (name.empty() || name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool is_local_file_argument(std::string_view argument) {
  if (argument.empty() || argument.front() == '-' || argument == "/?") return false;
  if (argument.find("://") != std::string_view::npos || is_orlix_link(argument)) return false;
  return !equals_ignoring_ascii_case(path_extension(argument), "exe");
}

LaunchArguments classify_arguments(std::span<const std::string> arguments) {
  LaunchArguments out;
  out.other_arguments.emplace_back(arguments.empty() ? std::string(kDefaultProgramName) : arguments.front());
  if (!arguments.empty()) arguments = arguments.subspan(1);
  if (arguments.size() > kMaxExaminedArguments) arguments = arguments.first(kMaxExaminedArguments);

  for (const std::string& argument : arguments) {
    // A link is kept with the other arguments: the main application hands
    // it on.
    if (is_orlix_link(argument)) out.main_app = true;
    if (is_local_file_argument(argument)) {
      if (equals_ignoring_ascii_case(path_extension(argument), "orlixtool")) {
        out.tool_files.push_back(argument);
        continue;
      }
      out.main_app = true;
    }
    out.other_arguments.push_back(argument);
  }
  if (out.tool_files.empty()) out.main_app = true;
  return out;
}

}  // namespace orlix::shell
