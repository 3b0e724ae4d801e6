/*
 * Cuts the base64 text out of data URLs and files it under prefixed keys, as views into the
 * caller's text with nothing copied or decoded.
 */
#include "core/tool/data_url.hpp"

namespace orlix::tool {

namespace {
constexpr std::string_view kMarker = ";base64,";
}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_base64_data_url(
    std::string_view text) {
  const std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  // In data:image/png;base64,AAAA the marker starts at 14 and is 8 long, so the second part begins
  // at 22. It may be empty.
  return std::pair{text.substr(0, at), text.substr(at + kMarker.size())};
}

std::optional<std::string_view> base64_data_url_text(std::string_view text) {
  if (text.size() < 5 || !text.starts_with("data:")) return std::nullopt;
  const auto split = split_base64_data_url(text);
  if (!split) return std::nullopt;
  return split->second;
}

std::expected<std::string_view, ToolError> tool_data_url_payload(
    const nlohmann::ordered_json& value) {
  if (!value.is_string()) return std::unexpected(ToolError::Payload);
  // Taken by reference: a copied string would die here and leave the returned view dangling.
  const auto text = base64_data_url_text(value.get_ref<const std::string&>());
  if (!text) return std::unexpected(ToolError::Payload);
  return *text;
}

ToolError collect_tool_data_urls(ToolResources& resources, std::string_view prefix,
                                 const nlohmann::ordered_json& value) {
  if (!value.is_object()) return ToolError::Payload;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const auto text = tool_data_url_payload(*it);
    // Stops at the first bad member; entries added before it stay in the table.
    if (!text) return text.error();
    // A key already present gets the new text.
    resources.insert_or_assign(std::string(prefix) + it.key(), *text);
  }
  return ToolError::Accepted;
}

}  // namespace orlix::tool
