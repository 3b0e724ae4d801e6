#include "core/base/base64.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

struct Vector {
  std::string_view bytes;
  std::string_view text;
};

// RFC 4648, section 10.
const Vector kRfcVectors[] = {
    {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, RfcVectorsBothWays) {
  for (const auto& v : kRfcVectors) {
    EXPECT_EQ(base64_encode(v.bytes), v.text);
    EXPECT_EQ(base64_decode(v.text), std::optional<std::string>(v.bytes)) << v.text;
    EXPECT_EQ(base64_encoded_size(v.bytes.size()), v.text.size());
  }
}

TEST(Base64, EveryByteValueAndHighBitsSurvive) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(base64_encode("\xFB\xFF"), "+/8=");
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const std::string bytes = all.substr(256 - n);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << n;
  }
}

const std::string_view kNonCanonical[] = {
    "Zg",            // padding left out
    "Zg=",           // short padding
    "Zg===",         // too much padding
    "Zh==",          // unused bits of 'h' are not zero
    "Zm9=",          // unused bits of '9' are not zero
    "Zg==Zg==",      // padding in the middle
    "Zm8=Zm9v",      // padding in the middle
    "=Zm8",          // padding first
    "Zm=8",          // padding before data
    "Z===",          // one character cannot carry a byte
    "====",
    "Zm9v\n",        // line break
    "Zm9v\r\nZm9v",  // wrapped text
    " Zm9v",         // leading space
    "Zm9v ",         // trailing space
    "Zm 9v",
    "Zm-_",          // URL-safe alphabet
    "Zm9\xC3\xA9",   // non-ASCII
};

TEST(Base64, RefusesNonCanonicalText) {
  for (std::string_view text : kNonCanonical) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
  EXPECT_EQ(base64_decode(std::string_view("Zm9v\0\0\0\0", 8)), std::nullopt);
}

// The forms that write into the caller's string agree with the one-shot
// ones whatever the string held before, and a refusal leaves it empty.
TEST(Base64, IntoFormsOverwriteWhateverTheStringHeld) {
  std::string kept(1000, 'x');
  for (const auto& v : kRfcVectors) {
    base64_encode_into(v.bytes, kept);
    EXPECT_EQ(kept, v.text);
    kept.assign(1000, 'x');
    ASSERT_TRUE(base64_decode_into(v.text, kept)) << v.text;
    EXPECT_EQ(kept, v.bytes);
  }
  for (std::string_view text : kNonCanonical) {
    kept.assign(1000, 'x');
    EXPECT_FALSE(base64_decode_into(text, kept)) << text;
    EXPECT_TRUE(kept.empty()) << text;
  }
}

// Raw bytes placed at the tail of the text's own buffer come out as the
// same text base64_encode gives, for every length around the group sizes.
TEST(Base64, EncodingInPlaceFromTheTail) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n <= 400; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::string text(base64_encoded_size(n), '?');
    std::copy(bytes.begin(), bytes.end(), text.end() - static_cast<std::ptrdiff_t>(n));
    base64_encode_tail(text, n);
    ASSERT_EQ(text, base64_encode(bytes)) << n;
  }
}

// Results of several MiB are written into fresh buffers advised to take
// large pages; they must read the same as the text coded in small pieces,
// whether the string was empty or already held something shorter.
TEST(Base64, LargeFreshResultsAgreeWithSmallPieces) {
  std::mt19937 rng(11);
  std::string bytes((9u << 20) + 1, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  std::string pieces;
  constexpr std::size_t kPiece = 3 * 4096;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    pieces += base64_encode(std::string_view(bytes).substr(at, kPiece));
  }
  const std::string text = base64_encode(bytes);
  ASSERT_EQ(text, pieces);
  std::string kept = "short";
  base64_encode_into(bytes, kept);
  EXPECT_EQ(kept, pieces);
  EXPECT_EQ(base64_decode(text), bytes);
  kept = "short";
  ASSERT_TRUE(base64_decode_into(text, kept));
  EXPECT_EQ(kept, bytes);
}

// Accepted exactly when the text is what the encoder would write. "QU"
// followed by any two bytes: 64 * 64 full groups plus the 16 "QUx=" whose x
// has its two low bits zero; "QU==" is out because 'U' has low bits set.
TEST(Base64, AcceptsALastGroupOnlyWhenItIsCanonical) {
  for (std::string_view prefix : {"", "QUJD"}) {
    int accepted = 0;
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        std::string text(prefix);
        text += "QU";
        text.push_back(static_cast<char>(a));
        text.push_back(static_cast<char>(b));
        const auto decoded = base64_decode(text);
        if (!decoded) continue;
        ++accepted;
        ASSERT_EQ(base64_encode(*decoded), text);
      }
    }
    EXPECT_EQ(accepted, 64 * 64 + 16) << prefix;
  }
}

// The chunked decoder must agree with the one-shot one however the text is
// cut, accepting and refusing alike.
TEST(Base64, DecoderAgreesWithOneShotForEverySplit) {
  std::string long_bytes;
  std::mt19937 rng(7);
  for (int i = 0; i < 301; ++i) long_bytes.push_back(static_cast<char>(rng()));
  const std::string long_text = base64_encode(long_bytes);
  const std::string texts[] = {
      "", "Zg==", "Zm8=", "Zm9v", "Zm9vYmFy", "Zm9vYg==", long_text,
      "Zg==Zg==", "Zm9vYg", "Zm9vYh==", "Zm9v Zm9v", "Zm9vYmE=Zm9v", long_text + "=",
      long_text.substr(0, 101) + "*" + long_text.substr(102),
  };
  for (const std::string& text : texts) {
    const auto want = base64_decode(text);
    for (std::size_t step = 1; step <= 9; ++step) {
      Base64Decoder decoder;
      std::string out;
      bool ok = true;
      for (std::size_t at = 0; at < text.size() && ok; at += step) {
        ok = decoder.feed(std::string_view(text).substr(at, step), out);
      }
      ok = ok && decoder.finish();
      EXPECT_EQ(ok, want.has_value()) << text << " step " << step;
      if (ok && want) {
        EXPECT_EQ(out, *want) << text << " step " << step;
      }
    }
  }
}

TEST(Base64, DecoderRandomSplitsOfALargePayload) {
  std::mt19937 rng(42);
  std::string bytes(100'000, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  bytes.resize(bytes.size() - 1);  // ends on a padded group
  const std::string text = base64_encode(bytes);
  for (int round = 0; round < 20; ++round) {
    Base64Decoder decoder;
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 20'000)(rng);
      ASSERT_TRUE(decoder.feed(std::string_view(text).substr(at, n), out));
      at += n;
    }
    ASSERT_TRUE(decoder.finish());
    ASSERT_EQ(out, bytes);
  }
}

TEST(Base64, DecoderStaysFailedAndLeavesOutputAlone) {
  Base64Decoder decoder;
  std::string out;
  ASSERT_TRUE(decoder.feed("Zm9v", out));
  EXPECT_EQ(out, "foo");
  EXPECT_FALSE(decoder.feed("Zm9*", out));
  EXPECT_EQ(out, "foo");
  EXPECT_FALSE(decoder.feed("Zm9v", out));
  EXPECT_FALSE(decoder.finish());
  EXPECT_EQ(out, "foo");
}

TEST(Base64, DecoderRefusesAnythingAfterPaddingAndAnIncompleteEnd) {
  {
    Base64Decoder decoder;
    std::string out;
    ASSERT_TRUE(decoder.feed("Zg==", out));
    EXPECT_TRUE(decoder.feed("", out));  // nothing more is still fine
    EXPECT_TRUE(decoder.finish());
    EXPECT_FALSE(decoder.feed("Zg==", out));
  }
  {
    Base64Decoder decoder;
    std::string out;
    ASSERT_TRUE(decoder.feed("Zm9", out));
    EXPECT_FALSE(decoder.finish());
  }
}

}  // namespace
}  // namespace orlix::base
