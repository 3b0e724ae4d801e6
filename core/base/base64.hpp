#pragma once
// Base64 of RFC 4648 with the standard alphabet and "=" padding, read
// strictly: only the canonical form of some byte string is accepted. The
// length is a multiple of four, padding appears only as the encoder writes
// it ("xx==" or "xxx=" in the last group), the bits of the last character
// that carry no data are zero, and whitespace, line breaks, the URL-safe
// alphabet and any other byte are refused. So decode(encode(b)) == b and a
// text decodes only if it is exactly encode() of its result.
//
// Both directions are table driven (three bytes to four characters and back)
// for payloads of hundreds of MiB. Base64Decoder takes the same input in
// chunks of any length, so a caller can decode in bounded steps; it accepts
// exactly what base64_decode accepts once finish() says so.
//
// Memory: a result is written once, never zero-filled first. Where fresh
// pages are dear (the first touch of each one can cost more than coding
// it), the *_into forms write into the caller's string and reuse its
// buffer, and base64_encode_tail lets a reader put the raw bytes straight
// into the buffer of the text it returns: one allocation, no copy. A fresh
// result of several MiB is readied by prepare_fresh_memory (fresh_memory.hpp).
// Pure functions; a Base64Decoder belongs to one thread at a time.
//
// Usage:
//   std::string text = base64_encode(bytes);
//   auto bytes = base64_decode(text);              // nullopt: not canonical
//   std::string kept; base64_encode_into(bytes, kept);   // kept's buffer reused
//   if (!base64_decode_into(text, kept)) return refuse();
//   Base64Decoder d; std::string out;
//   for (auto piece : pieces) if (!d.feed(piece, out)) return refuse();
//   if (!d.finish()) return refuse();

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orlix::base {

// 4 * ceil(n / 3): the length of base64_encode of n bytes.
constexpr std::size_t base64_encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

// The same results written over out's content (bytes and text must not lie
// inside out). On a refusal out is left empty.
void base64_encode_into(std::string_view bytes, std::string& out);
bool base64_decode_into(std::string_view text, std::string& out);

// Encodes in place: text.size() is base64_encoded_size(n) and its last n
// characters hold the raw bytes; afterwards text holds their Base64 form.
// Groups are coded front to back, each read before it is written, which
// never overtakes the raw bytes still to be read.
void base64_encode_tail(std::span<char> text, std::size_t n);

class Base64Decoder {
 public:
  // Appends the bytes decoded so far to out (at most 3 * (chunk.size() + 3)
  // / 4 of them). False once the input is known not to be canonical; after
  // that every call fails and out is left as it is.
  bool feed(std::string_view chunk, std::string& out);

  // True when everything fed was canonical Base64 and ended on a whole
  // group (the empty input included).
  bool finish() const;

 private:
  char carry_[4] = {};
  std::size_t carry_size_ = 0;
  bool ended_ = false;   // a padded group was read: nothing may follow
  bool failed_ = false;
};

}  // namespace orlix::base
