#include "core/tool/payload_verify.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <zlib.h>

#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/tool/manifest_check.hpp"

namespace orlix::tool {
namespace {

// Base64 is decoded this many characters at a time (a whole number of
// groups, so every step yields bytes).
constexpr std::size_t kTextStep = 65'536;

class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

// Reads the Base64 text a step at a time.
class TextDecoder {
 public:
  explicit TextDecoder(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }
  std::uint64_t decoded() const { return decoded_; }
  bool finished() const { return done() && decoder_.finish(); }

  // Replaces out with the next decoded step; false when the text is not
  // canonical Base64.
  bool next(std::string& out) {
    out.clear();
    const std::string_view step = text_.substr(at_, kTextStep);
    at_ += step.size();
    if (!decoder_.feed(step, out)) return false;
    decoded_ += out.size();
    return decoded_ <= kMaxPayloadBytes;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::uint64_t decoded_ = 0;
  base::Base64Decoder decoder_;
};

// The plain data: n and the digest accumulate in the caller.
bool read_base64(TextDecoder& text, std::uint64_t& n, base::Sha256& digest) {
  std::string bytes;
  while (!text.done()) {
    if (!text.next(bytes)) return false;
    digest.update(bytes);
  }
  n = text.decoded();
  return text.finished();
}

bool read_gzip(const Payload& payload, TextDecoder& text, std::uint64_t& n, base::Sha256& digest,
               const ToolTimeBudget& budget) {
  if (!payload.compressedBytes) return false;
  const std::uint64_t limit = std::min(payload.decodedBytes, kMaxPayloadBytes);
  const std::uint64_t ratio_cap = kMaxGzipRatio * *payload.compressedBytes;
  Inflater inflater;
  if (!inflater.ok()) return false;
  z_stream& z = inflater.stream();
  std::string compressed;
  std::array<unsigned char, kInflateStepBytes> out{};
  bool ended = false;
  while (!ended) {
    if (z.avail_in == 0 && !text.done()) {
      if (!text.next(compressed)) return false;
      z.next_in = reinterpret_cast<unsigned char*>(compressed.data());
      z.avail_in = static_cast<uInt>(compressed.size());
    }
    if (budget.expired()) return false;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ended = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return false;
    }
    const std::size_t produced = out.size() - z.avail_out;
    // The member ended early: no input left and nothing more to give.
    if (!ended && produced == 0 && z.avail_in == 0 && text.done()) return false;
    n += produced;
    if (n > ratio_cap || n > limit) return false;
    digest.update(std::string_view(reinterpret_cast<const char*>(out.data()), produced));
  }
  // Bytes behind the member (a second member included) are not allowed.
  if (z.avail_in != 0 || !text.finished()) return false;
  return text.decoded() == *payload.compressedBytes;
}

}  // namespace

ToolError verify_tool_payload(const Payload& payload, std::string_view text,
                              std::uint64_t& decoded_total, const ToolTimeBudget& budget) {
  // Bytes above 127 are not in the alphabet, so the decoder refuses them.
  if (text.size() != payload.encodedBytes) return ToolError::Payload;
  TextDecoder decoder(text);
  base::Sha256 digest;
  std::uint64_t n = 0;
  const bool read = payload.encoding == PayloadEncoding::base64
                        ? read_base64(decoder, n, digest)
                        : read_gzip(payload, decoder, n, digest, budget);
  if (!read) return ToolError::Payload;
  decoded_total += n;
  if (decoded_total > kMaxTotalDecodedBytes) return ToolError::Payload;
  if (n != payload.decodedBytes) return ToolError::Payload;
  if (base::to_hex(digest.finish()) != payload.sha256) return ToolError::Payload;
  return ToolError::Accepted;
}

}  // namespace orlix::tool
