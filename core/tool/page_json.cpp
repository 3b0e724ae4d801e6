/*
 * Reads page JSON in two passes, a counting pre-scan that charges the caller's budget and then the
 * strict parser, and counts blocks by walking the parsed tree.
 */
#include "core/tool/page_json.hpp"

#include <limits>

#include "core/base/strict_json.hpp"
#include "core/tool/json_prescan.hpp"

namespace orlix::tool {
namespace {

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_capped(std::uint64_t a, std::uint64_t b) {
  // Compares with the room left, since a + b itself could wrap.
  return a > kMaxCount - b ? kMaxCount : a + b;
}

}  // namespace

std::expected<nlohmann::ordered_json, ToolError> parse_tool_page_json(std::string_view text,
                                                                      std::uint64_t& budget) {
  // The pre-scan allows one level more than the reader, so a text nested
  // exactly 128 deep is a reading fault rather than a structural limit.
  const auto counted = prescan_tool_json(text, kMaxPageJsonDepth + 1, budget, kMaxPageJsonBytes);
  if (!counted) return std::unexpected(counted.error());
  if (*counted > budget) return std::unexpected(ToolError::JsonLimit);
  // Charged before the strict read, so a text that then fails to parse has still used up its
  // share.
  budget -= *counted;
  auto value = base::parse_strict_json(text, {.max_depth = kMaxPageJsonDepth});
  if (!value) return std::unexpected(ToolError::Json);
  return std::move(*value);
}

std::uint64_t count_tool_blocks(const nlohmann::ordered_json& value) {
  std::uint64_t n = 0;
  if (value.is_array()) {
    for (const auto& item : value) n = add_capped(n, count_tool_blocks(item));
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      n = add_capped(n, count_tool_blocks(*it));
      // Adds the array's own length to what the recursion found inside it:
      // {"blocks":[{"blocks":[1,2]},3]} gives 2 for the inner array and 2 for the outer, 4 in all.
      if (it.key() == "blocks" && it->is_array()) n = add_capped(n, it->size());
    }
  }
  return n;
}

}  // namespace orlix::tool
