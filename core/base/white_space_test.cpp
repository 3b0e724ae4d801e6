/*
 * Checks which code points count as white space, then what trimming removes from UTF-8 text and
 * that it returns a view rather than a copy. The trimming rows work at both ends, since the front
 * is decoded forwards while the back is matched by its last bytes.
 */
#include "core/base/white_space.hpp"

#include <gtest/gtest.h>

#include "core/base/utf8.hpp"

namespace orlix::base {
namespace {

TEST(WhiteSpace, ExactlyTheWhiteSpaceProperty) {
  const char32_t kWhite[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                             0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // The cast makes a failure print the code point as a hexadecimal number.
  for (char32_t c : kWhite) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // Neighbours and look-alikes that are not White_Space.
  const char32_t kNot[] = {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x180E, 0x1FFF,
                           0x200B, 0x200C, 0x2027, 0x202A, 0x205E, 0x2060, 0x2FFF, 0x3001,
                           0xFEFF, 0xFFFD};
  for (char32_t c : kNot) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

struct TrimCase {
  std::string_view name;
  std::string_view input;
  std::string_view want;
};

// The last rows guard the backward match, where the final bytes alone can mislead: A0 ends a
// no-break space only after C2, so C3 A0 stays, and 80 80 after the lead E4 is no space either.
const TrimCase kTrim[] = {
    {"empty", "", ""},
    {"only ascii space", " \t\r\n\v\f", ""},
    {"ascii around", "  a b  ", "a b"},
    {"nbsp and next line", "\xC2\xA0\xC2\x85x\xC2\x85\xC2\xA0", "x"},
    {"ideographic space", "\xE3\x80\x80name\xE3\x80\x80", "name"},
    {"ogham and en quad", "\xE1\x9A\x80x\xE2\x80\x80", "x"},
    {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
    {"narrow nbsp and math space", "\xE2\x80\xAFx\xE2\x81\x9F", "x"},
    {"zero width space is content", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
    {"byte order mark is content", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
    {"inner space kept", "a\xE3\x80\x80" "b", "a\xE3\x80\x80" "b"},
    {"only unicode space", "\xE3\x80\x80\xC2\xA0", ""},
    {"ill-formed byte is content", " \xFF ", "\xFF"},
    // A truncated sequence whose tail looks like the end of a space: the
    // lone 0xA0 is a stray continuation, not U+00A0.
    {"stray continuation", "x\xA0", "x\xA0"},
    {"other two-byte ending in A0", "x\xC3\xA0", "x\xC3\xA0"},
    {"three-byte non-space ending 80 80", "x\xE4\x80\x80", "x\xE4\x80\x80"},
};

TEST(WhiteSpace, Trim) {
  for (const auto& c : kTrim) {
    EXPECT_EQ(trim_white_space(c.input), c.want) << c.name;
  }
}

TEST(WhiteSpace, TrimReturnsAViewIntoTheInput) {
  const std::string text = "\xE3\x80\x80hello ";
  const std::string_view trimmed = trim_white_space(text);
  // The ideographic space in front takes three bytes, so the view must begin at offset 3 of the
  // same buffer. Comparing pointers shows this, where comparing text would also pass for a copy.
  EXPECT_EQ(trimmed.data(), text.data() + 3);
}

}  // namespace
}  // namespace orlix::base
