// Base64Decoder fed in chunks must agree with base64_decode on the whole
// text: the same verdict and, when accepted, the same bytes; an accepted
// text is exactly the encoding of what it decodes to. The forms that write
// into a kept string agree with the one-shot ones, and encoding the input's
// bytes in place from the tail of their text gives base64_encode's text.
//
// Input layout: byte 0 seeds the chunk lengths, the rest is the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/base64.hpp"

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "base64 decoder fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t state = data[0] | 0x100u;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  orlix::base::Base64Decoder decoder;
  std::string chunked;
  bool ok = true;
  for (std::size_t at = 0; at < text.size() && ok;) {
    state = state * 1103515245u + 12345u;
    const std::size_t length = 1 + (state >> 16) % 11;  // 1 to 11 bytes, across group edges
    const std::string_view chunk = text.substr(at, length);
    const std::size_t before = chunked.size();
    ok = decoder.feed(chunk, chunked);
    require(ok || chunked.size() == before, "a refused chunk changed the output");
    require(chunked.size() - before <= 3 * (chunk.size() + 3) / 4, "a chunk gave too many bytes");
    at += chunk.size();
  }
  ok = ok && decoder.finish();

  const auto whole = orlix::base::base64_decode(text);
  require(ok == whole.has_value(), "chunked and whole decoding disagree on the verdict");
  if (whole) {
    require(chunked == *whole, "chunked and whole decoding give different bytes");
    require(orlix::base::base64_encode(*whole) == text, "an accepted text is not canonical");
  }

  std::string kept = "what the string held before";
  require(orlix::base::base64_decode_into(text, kept) == whole.has_value(), "decode_into disagrees on the verdict");
  require(whole ? kept == *whole : kept.empty(), "decode_into gives other bytes");
  std::string tail(orlix::base::base64_encoded_size(text.size()), '\0');
  std::copy(text.begin(), text.end(), tail.end() - static_cast<std::ptrdiff_t>(text.size()));
  orlix::base::base64_encode_tail(tail, text.size());
  require(tail == orlix::base::base64_encode(text), "encoding in place from the tail gives another text");
  return 0;
}
