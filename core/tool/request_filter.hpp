#pragma once
// The viewer's request filter, as WebKit content-blocker rules: every
// request of the page is blocked, except the tool page itself and blob
// resources of the tool origin.
//
// tool_request_filter_rules(origin) gives the rule list (JSON text), in
// this order:
//   1. block every URL (".*");
//   2. ignore the previous rules for "^<origin>/tool\.html$";
//   3. ignore the previous rules for "^blob:<origin>/";
// both exceptions case-sensitive, the origin's regular-expression
// characters escaped. "data:" addresses are never put to the rules, so they
// stay allowed without a rule; an address nothing can read matches ".*" and
// is blocked: the list fails closed.
// escape_filter_pattern: `text` as a pattern that matches exactly it.
// Thread: any; pure.
//
// Usage:
//   options.content_filter = {.rules_json = tool_request_filter_rules(at.origin), .store_folder = dir};

#include <string>
#include <string_view>

namespace orlix::tool {

inline constexpr std::string_view kToolRequestFilterName = "tool-request-filter";

std::string escape_filter_pattern(std::string_view text);
std::string tool_request_filter_rules(std::string_view origin);

}  // namespace orlix::tool
