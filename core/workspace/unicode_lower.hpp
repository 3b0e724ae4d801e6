#pragma once
// Full Unicode lower-casing (ICU, root locale: no language's special rules),
// where one character may become several ("İ" becomes "i̇"). For sorting
// names, never for telling them apart. Input that is not UTF-8 is read with
// U+FFFD in place of each ill-formed sequence.
// Pure function; any thread.
//
// Usage:
//   std::string key = full_lower_case("Émile.orlix");   // "émile.orlix"

#include <string>
#include <string_view>

namespace orlix::workspace {

std::string full_lower_case(std::string_view utf8);

}  // namespace orlix::workspace
