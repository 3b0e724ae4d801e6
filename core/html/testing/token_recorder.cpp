/*
 * Records the tokenizer's output as owning values and prints them as text, one line per token.
 * on_token copies what it needs out of each token, because token views end with the call, and
 * merges neighbouring text so the result does not depend on how the input was cut. dump() then
 * formats the recorded list and leaves out errors that were kept apart.
 */
#include "core/html/testing/token_recorder.hpp"

#include <type_traits>

namespace orlix::html::testing {
namespace {

using Kind = RecordedToken::Kind;

// Control bytes and the backslash become "\x" and two hex digits, so a newline prints as \x0a and
// a backslash as \x5c. That keeps each token on one dump line. Bytes from 0x80 up pass through, so
// UTF-8 stays readable.
std::string escape(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    // Plain char may be signed; without the cast a byte from 0x80 up would be negative, pass the
    // test below 0x20 and give a negative index.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || ch == '\\') {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

Answer TokenRecorder::on_token(const Token& token) {
  // Text joins the last entry only while that entry is text, so any other token recorded in
  // between, including a parse error, starts a new run.
  const auto add_text = [this](std::string_view text) {
    if (tokens.empty() || tokens.back().kind != Kind::characters) {
      tokens.push_back({.kind = Kind::characters});
    }
    tokens.back().data.append(text);
  };
  return std::visit(
      [&](const auto& t) -> Answer {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, CharactersToken>) {
          add_text(t.text);
        } else if constexpr (std::is_same_v<T, NullCharacterToken>) {
          // The explicit length matters: built from the literal alone, the view would end at the
          // NUL and be empty.
          add_text(std::string_view("\0", 1));
        } else if constexpr (std::is_same_v<T, ParseErrorToken>) {
          (errors_apart ? errors : tokens)
              .push_back({.kind = Kind::parse_error, .error = t.error, .offset = t.offset});
        } else if constexpr (std::is_same_v<T, EndOfFileToken>) {
          tokens.push_back({.kind = Kind::eof});
        } else if constexpr (std::is_same_v<T, CommentToken>) {
          tokens.push_back({.kind = Kind::comment, .data = std::string(t.data)});
        } else if constexpr (std::is_same_v<T, EndTagToken>) {
          tokens.push_back({.kind = Kind::end_tag, .name = std::string(t.name)});
        } else if constexpr (std::is_same_v<T, DoctypeToken>) {
          RecordedToken r{.kind = Kind::doctype, .force_quirks = t.force_quirks};
          // The optionals are copied one by one to keep a missing identifier apart from an empty
          // one, which dump() prints as none and as a pair of quotes.
          if (t.name) r.doctype_name = std::string(*t.name);
          if (t.public_id) r.public_id = std::string(*t.public_id);
          if (t.system_id) r.system_id = std::string(*t.system_id);
          tokens.push_back(std::move(r));
        } else if constexpr (std::is_same_v<T, StartTagToken>) {
          tokens.push_back({.kind = Kind::start_tag,
                            .name = std::string(t.name),
                            .attributes = {t.attributes.begin(), t.attributes.end()},
                            .self_closing = t.self_closing});
          // The lookup comes after the tag is recorded, so a tag that switches the content state
          // still appears in the list.
          const auto it = switches.find(t.name);
          if (it != switches.end()) return it->second;
        }
        return Answer::go_on;
      },
      token);
}

std::string TokenRecorder::dump() const {
  std::string out;
  const auto opt = [](const std::optional<std::string>& s) {
    return s ? "\"" + escape(*s) + "\"" : std::string("none");
  };
  for (const RecordedToken& t : tokens) {
    switch (t.kind) {
      case Kind::doctype:
        out += "DOCTYPE " + opt(t.doctype_name) + " " + opt(t.public_id) + " " + opt(t.system_id) +
               (t.force_quirks ? " quirks" : "");
        break;
      case Kind::start_tag:
        out += "<" + escape(t.name);
        for (const Attribute& a : t.attributes)
          out += " " + escape(a.name) + "=\"" + escape(a.value) + "\"";
        out += t.self_closing ? "/>" : ">";
        break;
      case Kind::end_tag:
        out += "</" + escape(t.name) + ">";
        break;
      case Kind::comment:
        out += "<!--" + escape(t.data) + "-->";
        break;
      case Kind::characters:
        out += "\"" + escape(t.data) + "\"";
        break;
      case Kind::parse_error:
        out += "error " + std::string(parse_error_code(t.error)) + " @" + std::to_string(t.offset);
        break;
      case Kind::eof:
        out += "EOF";
        break;
    }
    out += "\n";
  }
  return out;
}

}  // namespace orlix::html::testing
