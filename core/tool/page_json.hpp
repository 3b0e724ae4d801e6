#pragma once
// The two JSON texts a tool page embeds (its manifest and its document),
// read under one shared value budget, and the block count over them.
//
// parse_tool_page_json pre-scans the text (depth 128, the remaining budget,
// strings of kMaxPageJsonBytes) and then reads it strictly with at most 127
// levels of nesting: a pre-scan refusal is its code (Json or JsonLimit), any
// reading fault is Json. The budget is reduced by the values counted.
// count_tool_blocks adds the lengths of all arrays held by members named
// "blocks", at any depth, saturating instead of overflowing.
// Pure functions; any thread.
//
// Usage:
//   std::uint64_t budget = kPageJsonValueBudget;
//   auto manifest = parse_tool_page_json(manifest_text, budget);
//   if (!manifest) return manifest.error();
//   std::uint64_t blocks = count_tool_blocks(*manifest);

#include <cstdint>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/tool/tool_error.hpp"

namespace orlix::tool {

inline constexpr std::uint64_t kPageJsonValueBudget = 2'000'000;
inline constexpr std::uint64_t kMaxPageJsonBytes = 67'108'864;
inline constexpr std::uint64_t kMaxPageJsonDepth = 127;

std::expected<nlohmann::ordered_json, ToolError> parse_tool_page_json(std::string_view text,
                                                                      std::uint64_t& budget);

std::uint64_t count_tool_blocks(const nlohmann::ordered_json& value);

}  // namespace orlix::tool
