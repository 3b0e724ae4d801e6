#pragma once
// The grammar half of the strict JSON reader: walks one JSON value from
// `at` and hands each piece to a sink, in text order. Nesting is kept on a
// heap stack, so no depth of `[` can exhaust the thread's stack.
//
// A sink provides (each returns false to stop, keeping its own error):
//   bool open(bool object, std::size_t at);        // at: the '[' or '{'
//   bool close(std::size_t end);                   // end: past the ']' or '}'
//   bool key(std::string&& name, std::size_t end); // end: past the closing quote
//   bool string(std::string&& s, std::size_t at, std::size_t end);
//   bool number(const json::Number& n, std::size_t at);
//   bool literal(char first, std::size_t at, std::size_t end);  // 't', 'f', 'n'
//   JsonError take_error();
//   static constexpr bool kDecodesStrings;         // false: string values are
//                                                  // only checked, `s` is empty
// A grammar fault is a syntax error at the byte that broke the rule: the
// fault inside a token, the last byte of a well-formed token that does not
// belong there, or text.size() when the text ends too early. The result is
// the offset just past the value; what follows it is the caller's.
// Pure; any thread.
//
// Usage:
//   TreeBuilder sink(limits);
//   auto end = json::read_value(text, 0, sink);

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json_scanner.hpp"
#include "core/base/strict_json.hpp"

namespace orlix::base::json {

inline std::unexpected<JsonError> syntax_error(std::size_t offset, std::string message) {
  return std::unexpected(JsonError{JsonErrorKind::syntax, std::move(message), offset});
}

inline std::unexpected<JsonError> syntax_error(ScanFault fault) {
  return syntax_error(fault.offset, std::move(fault.message));
}

inline std::unexpected<JsonError> unexpected_token(std::string_view text, std::size_t at,
                                                   std::string_view wanted) {
  const std::size_t offset = unexpected_token_at(text, at);
  if (at >= text.size()) {
    return syntax_error(offset, "the text ends where " + std::string(wanted) + " was expected");
  }
  return syntax_error(offset, "expected " + std::string(wanted) + " at byte " + std::to_string(at));
}

template <class Sink>
std::expected<std::size_t, JsonError> read_value(std::string_view text, std::size_t at, Sink& sink) {
  const std::size_t n = text.size();
  // One entry per open container, innermost last: true for an array.
  std::vector<bool> in_array;

  // Reads `"name" :` from `at` (a non-space byte) and leaves `at` on the
  // member's value.
  const auto read_member_name = [&](std::size_t& at) -> std::expected<void, JsonError> {
    if (at >= n || text[at] != '"') return unexpected_token(text, at, "a member name");
    std::string name;
    const auto end = scan_string(text, at, &name);
    if (!end) return syntax_error(end.error());
    if (!sink.key(std::move(name), *end)) return std::unexpected(sink.take_error());
    at = skip_space(text, *end);
    if (at >= n || text[at] != ':') return unexpected_token(text, at, "':'");
    at = skip_space(text, at + 1);
    return {};
  };

  at = skip_space(text, at);
  while (true) {
    // A value starts at `at`.
    if (at >= n) return syntax_error(n, "the text ends where a value was expected");
    std::size_t end = 0;
    const char c = text[at];
    if (c == '[' || c == '{') {
      const bool object = c == '{';
      if (!sink.open(object, at)) return std::unexpected(sink.take_error());
      at = skip_space(text, at + 1);
      if (at < n && text[at] == (object ? '}' : ']')) {
        if (!sink.close(at + 1)) return std::unexpected(sink.take_error());
        end = at + 1;
      } else {
        in_array.push_back(!object);
        if (object) {
          if (auto named = read_member_name(at); !named) return std::unexpected(std::move(named.error()));
        }
        continue;
      }
    } else if (c == '"') {
      std::string s;
      const auto scanned = scan_string(text, at, Sink::kDecodesStrings ? &s : nullptr);
      if (!scanned) return syntax_error(scanned.error());
      end = *scanned;
      if (!sink.string(std::move(s), at, end)) return std::unexpected(sink.take_error());
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const auto number = scan_number(text, at);
      if (!number) return syntax_error(number.error());
      end = number->end;
      if (number->type == Number::Type::floating && !std::isfinite(number->float_value)) {
        // A number is ASCII, but may be long: the message keeps its head.
        const std::size_t shown = std::min<std::size_t>(end - at, 40);
        return syntax_error(end - 1, "number out of range: " + std::string(text.substr(at, shown)) +
                                         (shown < end - at ? "..." : ""));
      }
      if (!sink.number(*number, at)) return std::unexpected(sink.take_error());
    } else if (c == 't' || c == 'f' || c == 'n') {
      const auto scanned = scan_literal(text, at, c == 't' ? "true" : c == 'f' ? "false" : "null");
      if (!scanned) return syntax_error(scanned.error());
      end = *scanned;
      if (!sink.literal(c, at, end)) return std::unexpected(sink.take_error());
    } else {
      return syntax_error(at, "expected a value at byte " + std::to_string(at));
    }

    // A value ended at `end`: close what it completes, then find the next.
    while (true) {
      if (in_array.empty()) return end;
      const bool array = in_array.back();
      at = skip_space(text, end);
      if (at < n && text[at] == ',') {
        at = skip_space(text, at + 1);
        if (!array) {
          if (auto named = read_member_name(at); !named) return std::unexpected(std::move(named.error()));
        }
        break;
      }
      if (at < n && text[at] == (array ? ']' : '}')) {
        if (!sink.close(at + 1)) return std::unexpected(sink.take_error());
        in_array.pop_back();
        end = at + 1;
        continue;
      }
      return unexpected_token(text, at, array ? "',' or ']'" : "',' or '}'");
    }
  }
}

}  // namespace orlix::base::json
