#pragma once
// A streaming tokenizer for HTML, following the tokenization stage of the
// HTML standard (no tree construction), fed UTF-8 bytes in pieces.
//
// Guarantees:
//   - Pieces may be cut at any byte: inside a UTF-8 sequence, between CR and
//     LF, inside a tag, a comment or a character reference. The tokens are the
//     same as for the whole input, except that character runs may be cut
//     differently (see CharactersToken).
//   - Input preprocessing as the standard does it: a leading byte-order mark
//     is dropped, CR LF and lone CR become LF, invalid UTF-8 becomes U+FFFD
//     (one per maximal ill-formed subpart), and control characters and
//     noncharacters are reported as input-stream errors.
//   - Every tokenizer parse error reaches the sink with its standard code.
//   - State changes by element name come only from the sink's answer to a
//     start tag (RCDATA, RAWTEXT, script data or PLAINTEXT).
//   - Long runs of text in the data, RAWTEXT, script data and similar states
//     are scanned a word at a time and handed over without copying.
//   - Memory: the current token plus at most a few dozen bytes of input
//     carried between pieces. Tokens have no size limit of their own (a
//     comment left open holds the rest of the page): a caller that needs
//     bounds counts what its sink receives.
//
// Two standard errors never occur: UTF-8 cannot carry a lone surrogate (its
// bytes decode to U+FFFD), so there is no surrogate-in-input-stream; and with
// no tree there is no foreign content, so "<![CDATA[" is always a
// cdata-in-html-content error opening a bogus comment, never eof-in-cdata.
//
// Thread: one thread at a time; the sink runs on the feeding thread.
// Errors: none to return; malformed markup is reported through the sink.
//
// Usage:
//   MySink sink;
//   html::Tokenizer tokenizer(sink);
//   for (std::string_view piece : pieces) tokenizer.feed(piece);
//   tokenizer.finish();  // flushes, reports end-of-input errors, sends EndOfFileToken

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/html/token.hpp"

namespace orlix::html {

enum class ContentState : std::uint8_t { data, rcdata, rawtext, script_data, plaintext };

struct TokenizerOptions {
  ContentState initial_state = ContentState::data;
  // The name of the last start tag "emitted", for an end tag to close the
  // initial RCDATA, RAWTEXT or script data content. Empty: none.
  std::string last_start_tag{};
};

class Tokenizer {
 public:
  explicit Tokenizer(TokenSink& sink, TokenizerOptions options = {});
  ~Tokenizer();
  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;

  // Tokenizes what `bytes` completes; characters are flushed to the sink
  // before returning. Must not be called after finish().
  void feed(std::string_view bytes);

  // Ends the input: everything left is tokenized, then EndOfFileToken.
  void finish();

  bool finished() const;

 private:
  class Machine;
  std::unique_ptr<Machine> machine_;
};

}  // namespace orlix::html
