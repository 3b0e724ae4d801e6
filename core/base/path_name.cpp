/*
 * Trims a path view from the end until it names something, then cuts after the last slash, copying
 * nothing.
 */
#include "core/base/path_name.hpp"

namespace orlix::base {

std::string_view final_path_component(std::string_view path) {
  // Removing "/." can bare another separator, so trimming repeats: "a/b/./" becomes "a/b/.", then
  // "a/b".
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace orlix::base
