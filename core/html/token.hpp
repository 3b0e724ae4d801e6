#pragma once
// The tokens the HTML tokenizer hands its sink, and the sink itself.
//
// Every view in a token points into the tokenizer's buffers or into the piece
// being fed, and stays valid only during the sink call: copy what you keep.
// Text is UTF-8. Tag and attribute names are ASCII-lowercased; attribute
// values have their character references resolved; a repeated attribute is
// dropped (after a duplicate-attribute error), so `find` sees the first one.
//
// The sink answers each start tag with the content state the tokenizer is to
// continue in: the tokenizer never switches state on a tag name by itself, so
// a sink that wants <script> contents read as script data says so, and one
// that wants <style> read as RAWTEXT answers switch_to_rawtext. The new state
// applies from the byte after the tag's '>'; its end tag is the one whose
// name matches that start tag.
//
// Order: a parse error comes before the token it concerns and after all text
// before it; a NUL in the data state arrives as unexpected-null-character
// followed by NullCharacterToken. EndOfFileToken is always the last token.
//
// Usage:
//   struct Sink final : html::TokenSink {
//     html::Answer on_token(const html::Token& t) override {
//       auto* tag = std::get_if<html::StartTagToken>(&t);
//       if (tag && tag->name == "script") return html::Answer::switch_to_script_data;
//       return html::Answer::go_on;
//     }
//   };
//
// Called on the thread that feeds the tokenizer; a sink must not feed the
// tokenizer that calls it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/html/parse_error.hpp"

namespace orlix::html {

struct Attribute {
  std::string name{};
  std::string value{};
};

struct DoctypeToken {
  std::optional<std::string_view> name{};
  std::optional<std::string_view> public_id{};
  std::optional<std::string_view> system_id{};
  bool force_quirks = false;
};

struct StartTagToken {
  std::string_view name{};
  std::span<const Attribute> attributes{};
  bool self_closing = false;

  // The attribute called `attribute_name`, or null.
  const Attribute* find(std::string_view attribute_name) const {
    for (const Attribute& a : attributes) {
      if (a.name == attribute_name) return &a;
    }
    return nullptr;
  }
};

// Attributes and a trailing solidus on an end tag are parse errors; they are
// reported and left out of the token.
struct EndTagToken {
  std::string_view name{};
};

struct CommentToken {
  std::string_view data{};
};

// A run of character tokens, never empty. Runs may be cut anywhere between
// code points: a caller that wants whole texts concatenates adjacent runs.
struct CharactersToken {
  std::string_view text{};
};

// A U+0000 character token, which only the data state emits as it is (other
// states turn a NUL into U+FFFD). An unexpected-null-character error comes
// just before it.
struct NullCharacterToken {};

struct EndOfFileToken {};

// A parse error, delivered before the token it concerns. `offset` is the
// byte offset in the fed input (counting a dropped byte-order mark) of the
// character the tokenizer was looking at when it noticed the error (the end
// of the input for end-of-file errors).
struct ParseErrorToken {
  ParseError error{};
  std::uint64_t offset = 0;
};

using Token = std::variant<DoctypeToken, StartTagToken, EndTagToken, CommentToken, CharactersToken,
                           NullCharacterToken, EndOfFileToken, ParseErrorToken>;

// What the tokenizer does after a token. Only the answer to a start tag
// counts; answers to other tokens are ignored.
enum class Answer : std::uint8_t {
  go_on,
  switch_to_rcdata,
  switch_to_rawtext,
  switch_to_script_data,
  switch_to_plaintext,
};

class TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual Answer on_token(const Token& token) = 0;
};

}  // namespace orlix::html
