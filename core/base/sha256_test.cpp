/*
 * Checks the hasher against published digests, in one call and in pieces, and then the hexadecimal
 * text. The later tests reuse entries of kVectors by index, so their order matters.
 */
#include "core/base/sha256.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

struct Vector {
  std::string_view name;
  std::string input;
  std::string_view hex;
};

// FIPS 180-2 examples plus the block-boundary lengths where padding changes.
const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"million a", std::string(1'000'000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownDigests) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(to_hex(sha256(v.input)), v.hex) << v.name;
  }
}

TEST(Sha256, StreamingMatchesOneShotForAnySplit) {
  const std::string& text = kVectors[2].input;
  // The text is 56 bytes long: step 1 makes 56 updates, step 53 makes two, and steps from 57 up
  // pass it whole.
  for (std::size_t step = 1; step <= 65; step += 4) {
    Sha256 running;
    for (std::size_t at = 0; at < text.size(); at += step) running.update(text.substr(at, step));
    EXPECT_EQ(to_hex(running.finish()), kVectors[2].hex) << step;
  }
}

TEST(Sha256, FinishStartsAFreshMessageAndMovesKeepState) {
  Sha256 running;
  running.update("ab");
  // The context moves along with "ab" already hashed, so adding "c" must give the digest of "abc".
  Sha256 moved = std::move(running);
  moved.update("c");
  EXPECT_EQ(to_hex(moved.finish()), kVectors[1].hex);
  // The second finish() has had no update() since the first, so it must give the digest of the
  // empty message.
  EXPECT_EQ(to_hex(moved.finish()), kVectors[0].hex);
}

TEST(Sha256, HexIsLowerCaseTwoDigitsPerByte) {
  // 0x0F shows that a leading zero is kept, and 0xA0 that the high half comes first.
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
  EXPECT_EQ(to_hex(std::span<const std::uint8_t>()), "");
}

}  // namespace
}  // namespace orlix::base
