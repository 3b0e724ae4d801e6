#pragma once
// Wildcard matching shared by label and URL-path patterns: '*' matches any run
// of characters (also none), every other character only itself, and the
// pattern must cover the whole text. Iterative, linear in practice, so a long
// hostile text cannot exhaust the stack.
//
// Usage:
//   acl::glob_match("tool-*", "tool-3");   // true
//   acl::glob_match("/app/*", "/other");   // false
//
// Pure; any thread.

#include <string_view>

namespace orlix::fw::acl {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace orlix::fw::acl
