#include "platform/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace orlix::platform {
namespace {

TEST(FillRandom, FillsTheWholeBufferWithFreshBytes) {
  std::array<std::byte, 32> a{};
  std::array<std::byte, 32> b{};
  ASSERT_TRUE(fill_random(a));
  ASSERT_TRUE(fill_random(b));
  EXPECT_NE(a, b);  // equal by chance once in 2^256

  // Larger than one getrandom call returns; the tail must be filled too.
  std::vector<std::byte> big((32 << 20) + 4096);
  ASSERT_TRUE(fill_random(big));
  const auto tail = std::span(big).last(4096);
  EXPECT_TRUE(std::any_of(tail.begin(), tail.end(), [](std::byte x) { return x != std::byte{0}; }));

  EXPECT_TRUE(fill_random({}));
}

}  // namespace
}  // namespace orlix::platform
