#pragma once
// Base64 data URLs of a tool page and the resource table they fill.
//
// A base64 data URL here is a text of at least 5 bytes that begins with
// "data:" and holds ";base64,"; its payload is everything after the first
// ";base64,". The media type between is not examined.
// ToolResources maps resource keys ("payload:x", "image:logo", "font:0",
// ...) to base64 texts; the views point into texts the caller keeps alive
// for as long as the table (the page sink's scripts, the parsed JSON).
// Pure functions; any thread.
//
// Usage:
//   ToolResources resources;
//   if (collect_tool_data_urls(resources, "image:", manifest["images"]) !=
//       ToolError::Accepted) return ToolError::Payload;
//   auto split = split_base64_data_url("data:image/png;base64,AAAA");
//   // split->first == "data:image/png", split->second == "AAAA"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/tool/tool_error.hpp"

namespace orlix::tool {

using ToolResources = std::map<std::string, std::string_view, std::less<>>;

// (text before, base64 text after) at the first ";base64,", or nothing.
std::optional<std::pair<std::string_view, std::string_view>> split_base64_data_url(
    std::string_view text);

// The base64 text of a data URL held by a text, or nothing.
std::optional<std::string_view> base64_data_url_text(std::string_view text);

// The base64 text of a JSON string holding a data URL, or Payload.
std::expected<std::string_view, ToolError> tool_data_url_payload(
    const nlohmann::ordered_json& value);

// Every member of an object of data URL strings, as prefix + member name.
// Accepted, or Payload when value is not such an object.
ToolError collect_tool_data_urls(ToolResources& resources, std::string_view prefix,
                                 const nlohmann::ordered_json& value);

}  // namespace orlix::tool
