#include "core/base/fresh_memory.hpp"

#include <string>

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

// Readying is advice and prefaulting only: memory already written, the
// pages at either end shared with the rest of the allocation included,
// keeps every byte, whatever the buffer's alignment and size.
TEST(FreshMemory, ReadyingWrittenMemoryChangesNoByte) {
  std::string block((9u << 20) + 8191, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + (i >> 12));
  const std::string before = block;
  for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4097}}) {
    for (const std::size_t size : {block.size() - offset, std::size_t{(4u << 20) + 3}, std::size_t{100}}) {
      prepare_fresh_memory(block.data() + offset, size);
    }
  }
  EXPECT_EQ(block, before);
}

}  // namespace
}  // namespace orlix::base
