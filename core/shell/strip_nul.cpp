/*
 * Copies the text byte by byte without its zero bytes; empty input gives empty output.
 */
#include "core/shell/strip_nul.hpp"

namespace orlix::shell {

std::string strip_nul_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

}  // namespace orlix::shell
