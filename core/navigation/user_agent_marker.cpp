/*
 * Appends the program's product token to a user agent unless it is already there as a whole word.
 * The word search is what makes repeated calls harmless.
 */
#include "core/navigation/user_agent_marker.hpp"

#include "core/base/utf8.hpp"
#include "core/base/white_space.hpp"

namespace orlix::navigation {
namespace {

// Whether `word` is one of the runs of non-white-space characters in `text`.
bool holds_word(std::string_view text, std::string_view word) {
  std::size_t start = 0;
  std::size_t i = 0;
  // Runs once more at i == size so that the end of the text closes the last word.
  while (i <= text.size()) {
    std::size_t length = 1;
    bool at_break = i == text.size();
    if (!at_break) {
      const auto decoded = base::utf8::decode_one(text, i);
      length = decoded.length;
      at_break = base::is_white_space(decoded.code_point);
    }
    if (at_break) {
      // Two separators in a row give an empty run, which cannot equal the marker because that
      // begins with the product name.
      if (text.substr(start, i - start) == word) return true;
      start = i + length;
    }
    i += length;
  }
  return false;
}

}  // namespace

std::string user_agent_marker(std::string_view version) {
  return std::string(kUserAgentProduct) + std::string(version);
}

std::string user_agent_with_marker(std::string_view user_agent, std::string_view version) {
  const std::string marker = user_agent_marker(version);
  const std::string_view trimmed = base::trim_white_space(user_agent);
  if (trimmed.empty()) return marker;
  if (holds_word(trimmed, marker)) return std::string(trimmed);
  return std::string(trimmed) + " " + marker;
}

}  // namespace orlix::navigation
