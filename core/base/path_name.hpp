#pragma once
// The final component of a POSIX path as a path library sees it: trailing
// separators and trailing "." components name nothing, so "a/b/", "a/b/."
// and "a/b/./" all end in "b". The result is a view into `path`; it is
// empty for "" and "/", and may be "." or ".." (a caller decides whether
// those name a file). Bytes are not interpreted: a path need not be UTF-8.
// Pure function; any thread.
//
// Usage:
//   std::string_view name = final_path_component("/home/me/plan.orlix/");   // "plan.orlix"
//   if (name.empty() || name == "." || name == "..") return default_name;

#include <string_view>

namespace orlix::base {

std::string_view final_path_component(std::string_view path);

}  // namespace orlix::base
