#pragma once
// A token sink for tests, fuzzing and benchmarks: keeps every token as a
// plain value, joining adjacent character runs (a U+0000 token joins as a NUL
// byte), so token streams can be compared however the input was cut.
//
// Usage:
//   html::testing::TokenRecorder rec;
//   rec.switches["script"] = html::Answer::switch_to_script_data;
//   html::Tokenizer t(rec);
//   t.feed("<script>a<b</script>"); t.finish();
//   EXPECT_EQ(rec.dump(), "...");
//
// Single-threaded.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/html/token.hpp"

namespace orlix::html::testing {

struct RecordedToken {
  enum class Kind : std::uint8_t {
    doctype,
    start_tag,
    end_tag,
    comment,
    characters,
    parse_error,
    eof
  };
  Kind kind = Kind::characters;
  std::string name{};  // tag name
  std::vector<Attribute> attributes{};
  bool self_closing = false;
  std::string data{};  // comment or character text
  std::optional<std::string> doctype_name{};
  std::optional<std::string> public_id{};
  std::optional<std::string> system_id{};
  bool force_quirks = false;
  ParseError error{};
  std::uint64_t offset = 0;
};

class TokenRecorder final : public TokenSink {
 public:
  // Start tags whose name is here are answered with the mapped state.
  std::map<std::string, Answer, std::less<>> switches;
  std::vector<RecordedToken> tokens;
  // Keep parse errors apart from the token list (they then do not split
  // character runs).
  bool errors_apart = false;
  std::vector<RecordedToken> errors;

  Answer on_token(const Token& token) override;

  // One line per token, for readable comparisons in test failures.
  std::string dump() const;
};

}  // namespace orlix::html::testing
