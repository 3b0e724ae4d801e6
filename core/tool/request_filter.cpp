/*
 * Builds the filter by escaping the origin and page path, wrapping them in anchored patterns and
 * serialising the ordered rules to JSON text.
 */
#include "core/tool/request_filter.hpp"

#include <nlohmann/json.hpp>

#include "core/tool/tool_protocol.hpp"

namespace orlix::tool {
namespace {

using Json = nlohmann::ordered_json;

Json rule(std::string pattern, std::string_view action, bool case_sensitive) {
  Json trigger = {{"url-filter", std::move(pattern)}};
  // The key is left out when false, so the block rule's trigger holds its pattern alone.
  if (case_sensitive) trigger["url-filter-is-case-sensitive"] = true;
  return {{"trigger", std::move(trigger)}, {"action", {{"type", action}}}};
}

}  // namespace

std::string escape_filter_pattern(std::string_view text) {
  constexpr std::string_view kSpecial = "\\^$.*+?()[]{}|";
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string tool_request_filter_rules(std::string_view origin) {
  const std::string escaped = escape_filter_pattern(origin);
  Json rules = Json::array();
  rules.push_back(rule(".*", "block", false));
  // The exceptions must come after the block rule, because "ignore-previous-rules" cancels only
  // rules listed before it.
  rules.push_back(rule("^" + escaped + escape_filter_pattern(kToolPagePath) + "$", "ignore-previous-rules",
                       true));
  // No "$" here: the blob's identifier follows the slash.
  rules.push_back(rule("^blob:" + escaped + "/", "ignore-previous-rules", true));
  return rules.dump();
}

}  // namespace orlix::tool
