#include "app/files/files_argument.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include "core/files/files_request.hpp"

namespace orlix::app {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return pos;
}

// `pos` is at an opening quote; the position after the closing one.
std::optional<std::size_t> end_of_string(std::string_view text, std::size_t pos) {
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] == '\\') {
      ++pos;
    } else if (text[pos] == '"') {
      return pos + 1;
    }
  }
  return std::nullopt;
}

// `pos` is at the first character of a value; the position after it. The
// text has already been accepted as JSON, so brackets only need counting.
std::optional<std::size_t> end_of_value(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  if (text[pos] == '"') return end_of_string(text, pos);
  if (text[pos] == '{' || text[pos] == '[') {
    std::size_t depth = 0;
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == '"') {
        auto after = end_of_string(text, pos);
        if (!after) return std::nullopt;
        pos = *after;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return pos + 1;
      }
      ++pos;
    }
    return std::nullopt;
  }
  // A number or a literal ends at the next separator.
  while (pos < text.size() && text[pos] != ',' && text[pos] != '}' && text[pos] != ']' && !is_blank(text[pos])) {
    ++pos;
  }
  return pos;
}

}  // namespace

std::vector<std::string_view> top_level_member_texts(std::string_view object_text, std::string_view key) {
  std::vector<std::string_view> found;
  std::string_view text = object_text;
  // The framework's reader skips a leading byte-order mark; so do we.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::size_t pos = skip_blanks(text, 0);
  if (pos >= text.size() || text[pos] != '{') return {};
  pos = skip_blanks(text, pos + 1);
  while (pos < text.size() && text[pos] == '"') {
    auto key_end = end_of_string(text, pos);
    if (!key_end) return {};
    // Member names may be written with escapes: compare them decoded.
    const Json name = Json::parse(text.substr(pos, *key_end - pos), nullptr, /*allow_exceptions=*/false);
    pos = skip_blanks(text, *key_end);
    if (pos >= text.size() || text[pos] != ':') return {};
    const std::size_t value_start = skip_blanks(text, pos + 1);
    auto value_end = end_of_value(text, value_start);
    if (!value_end) return {};
    if (name.is_string() && name.get_ref<const std::string&>() == key) {
      found.push_back(text.substr(value_start, *value_end - value_start));
    }
    pos = skip_blanks(text, *value_end);
    if (pos < text.size() && text[pos] == ',') pos = skip_blanks(text, pos + 1);
  }
  return found;
}

base::Result<Json> read_files_request_value(const Json& value) {
  auto request = files::parse_files_request(value);
  if (!request) return base::fail(std::move(request.error().reason));
  return value;
}

base::Result<Json> read_files_argument(const fw::Args& args, const Json& value) {
  const std::vector<std::string_view> texts = top_level_member_texts(args.raw(), "request");
  if (texts.size() > 1) return base::fail("duplicate field `request`");
  // The framework read the value from this very text, so it is there; the
  // parsed value alone stands in only if the text could not be walked.
  if (texts.empty()) return read_files_request_value(value);
  auto request = files::parse_files_request_text(texts.front());
  if (!request) return base::fail(std::move(request.error().reason));
  return value;
}

}  // namespace orlix::app
