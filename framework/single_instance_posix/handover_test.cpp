/*
 * Checks the hand-over encoding by round trips, by hand-built bodies that must be refused, and by
 * values on either side of the limits. The helpers split a message the way a receiver would and
 * write raw length fields, so broken bodies can be made without the encoder, which would only
 * produce well-formed ones.
 */
#include "framework/single_instance_posix/handover.hpp"

#include <gtest/gtest.h>

namespace orlix::fw::single_instance_posix {
namespace {

std::string u32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// Also fails when the header disagrees with the bytes that follow it, an error decode_handover
// can't notice because it never sees the header.
base::Result<Handover> round_trip(const std::string& wire) {
  ORLIX_TRY(std::size_t length, decode_handover_length(std::string_view(wire).substr(0, 4)));
  if (length != wire.size() - 4) return base::fail("length mismatch");
  return decode_handover(std::string_view(wire).substr(4));
}

TEST(Handover, RoundTripsArbitraryBytes) {
  // Covers no arguments at all, an empty argument, and bytes that aren't text. The explicit length
  // 6 keeps the embedded NUL, where a plain literal would stop.
  const Handover cases[] = {
      {.arguments = {}, .working_folder = ""},
      {.arguments = {"/usr/bin/prog"}, .working_folder = "/home/u"},
      {.arguments = {"prog", "", "with space", "orlix://cb?code=1&state=x", std::string("nul\0in", 6),
                     "\xff\xfe not utf-8"},
       .working_folder = "/tmp/\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& handover : cases) {
    auto wire = encode_handover(handover);
    ASSERT_TRUE(wire.has_value());
    auto back = round_trip(*wire);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, handover);
  }
}

TEST(Handover, RefusesMalformedBodies) {
  struct Case {
    const char* what;
    std::string body;
  };
  // Each body breaks off or runs on at a different field; for example, u32(10) + "abc" promises
  // ten folder bytes and supplies three.
  const Case cases[] = {
      {"empty", ""},
      {"folder length past the end", u32(10) + "abc"},
      {"no argument count", u32(0)},
      {"argument count past the end", u32(0) + u32(2) + u32(1) + "a"},
      {"argument length past the end", u32(0) + u32(1) + u32(100) + "abc"},
      {"bytes left over", u32(0) + u32(0) + "x"},
      {"too many arguments", u32(0) + u32(kMaxHandoverArguments + 1)},
      {"huge folder length", u32(0) + u32(0xFFFFFFFFu)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decode_handover(c.body).has_value()) << c.what;
  }
}

TEST(Handover, EnforcesTheSizeLimitsOnBothSides) {
  EXPECT_FALSE(decode_handover_length(u32(kMaxHandoverBytes + 1)).has_value());
  EXPECT_FALSE(decode_handover_length("abc").has_value());
  EXPECT_EQ(decode_handover_length(u32(kMaxHandoverBytes)).value(), kMaxHandoverBytes);

  // The argument alone fills the byte limit, so the folder and the length fields push the body
  // over it.
  Handover big{.arguments = {std::string(kMaxHandoverBytes, 'a')}, .working_folder = "/"};
  EXPECT_FALSE(encode_handover(big).has_value());
  // One-byte arguments keep the body small, 8 + 4097 * 5 = 20493 bytes, so only the count limit
  // can refuse it. One argument fewer must pass.
  Handover many{.arguments = std::vector<std::string>(kMaxHandoverArguments + 1, "a")};
  EXPECT_FALSE(encode_handover(many).has_value());
  Handover most{.arguments = std::vector<std::string>(kMaxHandoverArguments, "a")};
  auto wire = encode_handover(most);
  ASSERT_TRUE(wire.has_value());
  EXPECT_EQ(round_trip(*wire).value(), most);
}

}  // namespace
}  // namespace orlix::fw::single_instance_posix
