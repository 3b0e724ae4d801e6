/*
 * Lower-cases UTF-8 text by converting it to UTF-16, letting ICU lower-case that, and converting
 * back; pure ASCII takes a shorter way. If an ICU step fails, the caller gets the input back
 * unchanged instead of an error.
 */
#include "core/workspace/unicode_lower.hpp"

#include <unicode/ustring.h>

#include <vector>

#include "core/base/ascii.hpp"

namespace orlix::workspace {
namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string full_lower_case(std::string_view utf8) {
  // ASCII lower-cases the same way in every locale, without ICU's round trip.
  if (is_ascii(utf8)) return base::to_ascii_lower(utf8);

  UErrorCode status = U_ZERO_ERROR;
  // UTF-8 never becomes more UTF-16 units than it has bytes, so this always fits, with one unit
  // for the terminator.
  std::vector<UChar> wide(utf8.size() + 1);
  int32_t wide_length = 0;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(utf8);

  // Lower-casing may lengthen the text: ask for the size when it does not fit.
  std::vector<UChar> lower(static_cast<std::size_t>(wide_length) + 8);
  status = U_ZERO_ERROR;
  int32_t lower_length =
      u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_length, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // On overflow ICU returns the length it needs. The exact size leaves no room for a terminator,
    // which ICU reports as a warning, not a failure.
    lower.resize(static_cast<std::size_t>(lower_length));
    status = U_ZERO_ERROR;
    lower_length = u_strToLower(lower.data(), lower_length, wide.data(), wide_length, "", &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);

  // A UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for two units.
  std::string out(static_cast<std::size_t>(lower_length) * 3, '\0');
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, lower.data(), lower_length, &status);
  if (U_FAILURE(status)) return std::string(utf8);
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

}  // namespace orlix::workspace
