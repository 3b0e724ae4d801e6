// The html5lib tokenizer suite, read from the project's copy under testing/conformance.
//
// Left out: the CDATA section start state (only reachable from foreign
// content, which needs a tree builder), xmlViolation.test (it expects the
// XML infoset coercion on top of tokenizing) and inputs holding lone
// surrogates, which UTF-8 cannot carry to the tokenizer.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/html/testing/token_recorder.hpp"
#include "core/html/tokenizer.hpp"

namespace orlix::html {
namespace {

using nlohmann::json;
using testing::RecordedToken;
using testing::TokenRecorder;

// Runs every usable case of the suite files named at the bottom through the tokenizer, once per
// start state, and compares tokens and error codes with what the case expects. Both sides are
// first brought to one JSON shape: expected_tokens rewrites the suite's output, actual_tokens
// converts what the recorder collected. Cases marked doubleEscaped pass through unescape first,
// for the input and the expected tokens alike. The input is fed as a single piece, so cutting
// plays no part here.
const std::string kSuiteDir = ORLIX_CONFORMANCE_DIR "/html5lib-tokenizer/";

// A file that cannot be opened is reported with its path, but the function goes on: the empty text
// then makes json::parse throw, so the test cannot pass on a missing file.
json load(const std::string& file) {
  std::ifstream in(kSuiteDir + file);
  EXPECT_TRUE(in) << "cannot open " << kSuiteDir + file;
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// Returns -1 for anything but a hex digit. Taking char32_t means a code point beyond ASCII is
// compared whole and not cut down to a byte that might look like a digit.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Undoes the suite's second escaping round (\uHHHH); none when the result
// holds a lone surrogate.
std::optional<std::string> unescape(const std::string& utf8) {
  const std::u32string in = base::utf8::decode_lossy(utf8);
  std::u32string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 5 < in.size() && in[i + 1] == 'u') {
      char32_t v = 0;
      bool ok = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int h = hex_value(in[i + k]);
        ok = ok && h >= 0;
        // A bad digit counts as 0 only to keep the sum defined; ok is then false and v is dropped,
        // so the backslash is copied like other text.
        v = v * 16 + static_cast<char32_t>(h < 0 ? 0 : h);
      }
      if (ok) {
        out.push_back(v);
        // Together with the loop's own ++i this steps over all six code points.
        i += 5;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  // Surrogate pairs are joined in a second pass, because each half comes from its own escape. For
  // D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  std::u32string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char32_t c = out[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 &&
        out[i + 1] <= 0xDFFF) {
      joined.push_back(0x10000 + ((c - 0xD800) << 10) + (out[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // One unpaired half voids the whole string, and the test loop then skips the case.
      return std::nullopt;
    } else {
      joined.push_back(c);
    }
  }
  return base::utf8::encode(joined);
}

// The suite's expected tokens with adjacent characters joined.
std::optional<json> expected_tokens(const json& output, bool double_escaped) {
  json tokens = json::array();
  // Copied by value, since output is const and the parts are rewritten in place.
  for (json token : output) {
    if (double_escaped) {
      // Null and boolean parts match neither branch and stay as they are.
      for (json& part : token) {
        if (part.is_string()) {
          auto s = unescape(part.get<std::string>());
          if (!s) return std::nullopt;
          part = *s;
        } else if (part.is_object()) {
          for (auto& [name, value] : part.items()) {
            auto s = unescape(value.get<std::string>());
            if (!s) return std::nullopt;
            value = *s;
          }
        }
      }
    }
    // ["Character","a"] followed by ["Character","b"] becomes ["Character","ab"]. The suite's cuts
    // between runs thus don't matter.
    if (token[0] == "Character" && !tokens.empty() && tokens.back()[0] == "Character") {
      tokens.back()[1] = tokens.back()[1].get<std::string>() + token[1].get<std::string>();
    } else {
      tokens.push_back(token);
    }
  }
  return tokens;
}

// Adjacent character runs are not joined here, so they must already be single tokens in `recorded`
// to equal the joined expected ones.
json actual_tokens(const std::vector<RecordedToken>& recorded) {
  json tokens = json::array();
  // Keeps an absent DOCTYPE part (null) distinct from one that is present but empty ("").
  const auto opt = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
  for (const RecordedToken& t : recorded) {
    switch (t.kind) {
      case RecordedToken::Kind::characters:
        tokens.push_back({"Character", t.data});
        break;
      case RecordedToken::Kind::comment:
        tokens.push_back({"Comment", t.data});
        break;
      case RecordedToken::Kind::end_tag:
        tokens.push_back({"EndTag", t.name});
        break;
      case RecordedToken::Kind::doctype:
        // The suite's last DOCTYPE field says the doctype is correct, hence the negated
        // force_quirks.
        tokens.push_back(
            {"DOCTYPE", opt(t.doctype_name), opt(t.public_id), opt(t.system_id), !t.force_quirks});
        break;
      case RecordedToken::Kind::start_tag: {
        json attributes = json::object();
        // As object members the attributes compare by name and value, whatever their order.
        for (const Attribute& a : t.attributes) attributes[a.name] = a.value;
        json tag = {"StartTag", t.name, attributes};
        // The fourth element exists only on self-closing tags; adding false to the others would
        // break the comparison.
        if (t.self_closing) tag.push_back(true);
        tokens.push_back(tag);
        break;
      }
      // These leave no entry in the array; error codes are compared on their own, from
      // recorder.errors.
      case RecordedToken::Kind::parse_error:
      case RecordedToken::Kind::eof:
        break;
    }
  }
  return tokens;
}

// A name without a ContentState gives nullopt, on which the caller skips that state but still runs
// the case's others.
std::optional<ContentState> content_state(const std::string& name) {
  if (name == "Data state") return ContentState::data;
  if (name == "RCDATA state") return ContentState::rcdata;
  if (name == "RAWTEXT state") return ContentState::rawtext;
  if (name == "Script data state") return ContentState::script_data;
  if (name == "PLAINTEXT state") return ContentState::plaintext;
  return std::nullopt;
}

class Html5libSuite : public ::testing::TestWithParam<const char*> {};

TEST_P(Html5libSuite, TokensAndErrorsMatch) {
  const json suite = load(GetParam());
  ASSERT_TRUE(suite.contains("tests"));
  int ran = 0;
  for (const json& test : suite["tests"]) {
    const bool double_escaped = test.value("doubleEscaped", false);
    std::optional<std::string> input = test["input"].get<std::string>();
    if (double_escaped) input = unescape(*input);
    const std::optional<json> want = expected_tokens(test["output"], double_escaped);
    if (!input || !want) continue;  // lone surrogates
    // The suite's input is the decoded stream, where a leading U+FEFF is
    // content; the tokenizer drops one as the byte-order mark.
    if (input->starts_with("\xEF\xBB\xBF")) input->insert(0, "\xEF\xBB\xBF");

    std::vector<std::string> want_errors;
    // Only the codes are compared, in order and with repeats; positions given by the suite are
    // ignored.
    for (const json& e : test.value("errors", json::array())) want_errors.push_back(e["code"]);

    const json states = test.value("initialStates", json::array({"Data state"}));
    for (const json& state_name : states) {
      const std::optional<ContentState> state = content_state(state_name.get<std::string>());
      if (!state) continue;
      TokenRecorder recorder;
      recorder.errors_apart = true;
      // Each state gets its own recorder and tokenizer, since a tokenizer can't be fed again after
      // finish().
      Tokenizer tokenizer(recorder, {.initial_state = *state,
                                     .last_start_tag = test.value("lastStartTag", std::string())});
      tokenizer.feed(*input);
      tokenizer.finish();
      ++ran;

      std::vector<std::string> got_errors;
      for (const RecordedToken& e : recorder.errors) {
        got_errors.emplace_back(parse_error_code(e.error));
      }
      const json got = actual_tokens(recorder.tokens);
      EXPECT_EQ(got, *want) << test["description"] << " [" << state_name << "] input "
                            << json(test["input"]).dump();
      EXPECT_EQ(got_errors, want_errors)
          << test["description"] << " [" << state_name << "] input " << json(test["input"]).dump();
    }
  }
  // Skipped cases and states are silent, so this fails a file from which nothing ran at all.
  EXPECT_GT(ran, 0);
  RecordProperty("cases", ran);
}

INSTANTIATE_TEST_SUITE_P(Files, Html5libSuite,
                         ::testing::Values("contentModelFlags.test", "domjs.test", "entities.test",
                                           "escapeFlag.test", "namedEntities.test",
                                           "numericEntities.test", "pendingChanges.test",
                                           "test1.test", "test2.test", "test3.test", "test4.test",
                                           "unicodeChars.test", "unicodeCharsProblematic.test"),
                         [](const auto& info) {
                           // Test names may not contain a dot, so "test1.test" becomes "test1".
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace orlix::html
