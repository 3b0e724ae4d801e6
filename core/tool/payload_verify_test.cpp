/*
 * Exercises verify_tool_payload with plain and gzip payloads, good and damaged, and expects
 * Accepted or Payload. Manifest entries come from the fixtures and are adjusted where needed, so
 * that a case gets past the earlier size check and fails at the rule it is about. Limits are
 * tested at their edges: the gzip ratio, the running total over payloads, and the time budget,
 * which a clock that advances on each read uses up.
 */
#include "core/tool/payload_verify.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/tool/testing/tool_fixtures.hpp"

namespace orlix::tool {
namespace {

using testing::describe_payload;
using testing::gzip_bytes;

class PayloadVerifyTest : public ::testing::Test {
 protected:
  // Starts a new running total for each call, so cases cannot affect each other; RunningTotal
  // calls verify_tool_payload directly to carry one along.
  ToolError verify(const Payload& p, std::string_view text) {
    std::uint64_t total = 0;
    return verify_tool_payload(p, text, total, budget_);
  }

  // A gzip payload whose manifest entry describes `compressed` honestly and
  // claims `decoded` bytes of `data`.
  static Payload gzip_entry(std::string_view data, std::string_view compressed) {
    Payload p = describe_payload("payload:z", data, true);
    // With both sizes taken from the damaged member itself, the refusal has to come from the gzip
    // stream and not from a length mismatch.
    p.compressedBytes = compressed.size();
    p.encodedBytes = base::base64_encoded_size(compressed.size());
    return p;
  }

  // Must be declared before budget_, which is built from it.
  base::FakeClock clock_;
  ToolTimeBudget budget_{clock_};
};

TEST_F(PayloadVerifyTest, PlainBase64) {
  const std::string data = "ten bytes!";
  const Payload p = describe_payload("payload:a", data, false);
  const std::string text = base::base64_encode(data);
  ASSERT_EQ(p.encodedBytes, 16U);
  EXPECT_EQ(verify(p, text), ToolError::Accepted);

  struct Case {
    const char* what;
    std::string text;
  };
  // Apart from the short one, these texts keep the 16 characters of the original and so reach the
  // decoder. In the last, R differs from Q only in a bit that the single final byte does not use.
  const Case cases[] = {
      {"short", text.substr(0, 12)},
      {"URL-safe alphabet", std::string(text).replace(0, 1, "-")},
      {"byte above 127", std::string(text).replace(0, 1, "\xC3")},
      {"line break", text.substr(0, 8) + "\n" + text.substr(9)},
      {"padding inside", "AA==" + text.substr(4)},
      {"non-canonical last bits", text.substr(0, 13) + "R=="},  // "...IQ==" is canonical
  };
  for (const Case& c : cases) EXPECT_EQ(verify(p, c.text), ToolError::Payload) << c.what;

  Payload wrong = p;
  wrong.decodedBytes = 9;
  EXPECT_EQ(verify(wrong, text), ToolError::Payload);
  wrong = p;
  wrong.sha256[0] = wrong.sha256[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(verify(wrong, text), ToolError::Payload);
}

TEST_F(PayloadVerifyTest, LargePlainPayloadStreamsThroughTheDigest) {
  // Encodes to 1,333,340 characters, which takes 21 decoder steps of at most 65,536, and leaves
  // one byte for a padded last group.
  std::string data(1'000'003, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  EXPECT_EQ(verify(describe_payload("payload:big", data, false), base::base64_encode(data)),
            ToolError::Accepted);
}

TEST_F(PayloadVerifyTest, GzipMemberRules) {
  std::string data(200'000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * i) % 61);
  const std::string member = gzip_bytes(data);
  const Payload p = gzip_entry(data, member);
  EXPECT_EQ(verify(p, base::base64_encode(member)), ToolError::Accepted);

  struct Case {
    const char* what;
    std::string compressed;
  };
  std::string corrupt = member;
  corrupt[member.size() / 2] ^= 0x55;
  std::string bad_crc = member;
  // A gzip member ends in four CRC bytes and then four length bytes, so size - 6 hits the CRC and
  // size - 1 the length.
  bad_crc[member.size() - 6] ^= 1;
  std::string bad_size = member;
  bad_size[member.size() - 1] ^= 1;
  const Case cases[] = {
      {"trailing byte", member + "x"},
      {"trailing zero byte", member + std::string(1, '\0')},
      {"second member", member + gzip_bytes("more")},
      {"truncated", member.substr(0, member.size() - 1)},
      {"header only", member.substr(0, 10)},
      {"corrupt", corrupt},
      {"wrong CRC", bad_crc},
      {"wrong length field", bad_size},
      {"zlib, not gzip", std::string("\x78\x9c", 2) + member.substr(10)},
      {"not compressed", data.substr(0, 1'000)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verify(gzip_entry(data, c.compressed), base::base64_encode(c.compressed)),
              ToolError::Payload)
        << c.what;
  }

  // One byte less is exceeded while inflating, since decodedBytes also limits the output; one more
  // gets through inflating and fails the final size comparison.
  for (const int delta : {-1, +1}) {
    Payload sized = p;
    sized.decodedBytes += delta;
    EXPECT_EQ(verify(sized, base::base64_encode(member)), ToolError::Payload) << delta;
  }
  Payload claims_more = p;
  // Counting the extra byte in both sizes does not help: input left behind the member is refused
  // before compressedBytes is compared.
  claims_more.compressedBytes = member.size() + 1;
  claims_more.encodedBytes = base::base64_encoded_size(member.size() + 1);
  EXPECT_EQ(verify(claims_more, base::base64_encode(member + "\x01")), ToolError::Payload);
}

TEST_F(PayloadVerifyTest, GzipRatioBoundary) {
  // Zeros compress beyond 1,000:1; an extra header field pads the member to
  // exactly a thousandth of the data.
  const std::string zeros(2'000'000, '\0');
  const std::size_t bare = gzip_bytes(zeros, 9).size();
  // Keeps the subtraction below from wrapping. The extra field costs its content plus two length
  // bytes, hence the - 2.
  ASSERT_LT(bare + 4, 2'000U);
  const std::string member = gzip_bytes(zeros, 9, 2'000 - bare - 2);
  ASSERT_EQ(member.size(), 2'000U);
  EXPECT_EQ(verify(gzip_entry(zeros, member), base::base64_encode(member)), ToolError::Accepted);

  // One byte more of data behind the same compressed size expands beyond
  // 1,000 times: refused while inflating, whatever decodedBytes says.
  const std::string more(2'000'001, '\0');
  const std::size_t bare_more = gzip_bytes(more, 9).size();
  const std::string member_more = gzip_bytes(more, 9, 2'000 - bare_more - 2);
  ASSERT_EQ(member_more.size(), 2'000U);
  // The cap is 1,000 * 2,000 = 2,000,000 bytes; the payload above landed exactly on it, and this
  // one passes it by a single byte.
  EXPECT_EQ(verify(gzip_entry(more, member_more), base::base64_encode(member_more)),
            ToolError::Payload);
}

TEST_F(PayloadVerifyTest, RunningTotal) {
  const std::string data = "0123456789";
  const Payload p = describe_payload("payload:a", data, false);
  // 512 MiB less ten bytes: ten more land exactly on the limit, which is allowed, and the one byte
  // of the next payload goes over.
  std::uint64_t total = 536'870'912 - 10;
  EXPECT_EQ(verify_tool_payload(p, base::base64_encode(data), total, budget_), ToolError::Accepted);
  EXPECT_EQ(total, 536'870'912U);
  EXPECT_EQ(verify_tool_payload(describe_payload("payload:b", "x", false),
                                base::base64_encode("x"), total, budget_),
            ToolError::Payload);
}

// Moves on by `step` ms every time it is read.
class StepPerReadClock final : public base::Clock {
 public:
  explicit StepPerReadClock(std::uint64_t step) : step_(step) {}
  std::int64_t wall_ms() const override { return 0; }
  std::uint64_t awake_ms() const override { return now_ += step_; }
  void sleep_ms(std::uint64_t) override {}

 private:
  std::uint64_t step_;
  mutable std::uint64_t now_ = 0;
};

TEST_F(PayloadVerifyTest, InflateStepsSpendTheBudget) {
  // 100 inflate steps of 16 KiB; one second per check runs out on the 30th.
  std::string data(100 * kInflateStepBytes, '\0');
  std::uint32_t x = 12345;
  // High bytes of a pseudo-random sequence hardly compress, which keeps the ratio cap out of this
  // test.
  for (char& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::string member = gzip_bytes(data);
  const Payload p = gzip_entry(data, member);
  StepPerReadClock slow(1'000);
  const ToolTimeBudget budget(slow);
  std::uint64_t total = 0;
  EXPECT_EQ(verify_tool_payload(p, base::base64_encode(member), total, budget), ToolError::Payload);

  // The same member passes on a 1 ms clock, so it was time alone that caused the refusal above.
  StepPerReadClock fast(1);
  const ToolTimeBudget roomy(fast);
  total = 0;
  EXPECT_EQ(verify_tool_payload(p, base::base64_encode(member), total, roomy),
            ToolError::Accepted);
}

}  // namespace
}  // namespace orlix::tool
