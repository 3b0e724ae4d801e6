/*
 * Compares states, their display texts and the classification of error output with exact expected
 * values, mostly in tables that are run through one loop each. The expected strings spell
 * non-ASCII characters as UTF-8 bytes, so they pin down the very bytes that are produced.
 */
#include "core/supervisor/bridge_state.hpp"

#include <gtest/gtest.h>

namespace orlix::supervisor {
namespace {

TEST(BridgeState, LinesDetailsLinksAndOnnessAreExact) {
  struct Case {
    BridgeState state;
    std::string_view line;
    // The expected detail and link are optional, so "no text" and "an empty text" count as
    // different results.
    std::optional<std::string> detail;
    std::optional<std::string> link;
    bool on;
  };
  const Case cases[] = {
      {BridgeState::off(), "Off", std::nullopt, std::nullopt, false},
      {BridgeState::starting(), "Starting\xE2\x80\xA6", std::nullopt, std::nullopt, true},
      {BridgeState::connected("frame.std", "2024"), "Connected \xC2\xB7 frame.std \xC2\xB7 2024", std::nullopt,
       std::nullopt, true},
      {BridgeState::no_model_open(), "STAAD.Pro is not running \xE2\x80\x94 open a model", std::nullopt,
       std::nullopt, true},
      {BridgeState::no_token(), "No token \xE2\x80\x94 set one up", std::nullopt, "set one up", true},
      {BridgeState::failed("exploded"), "The bridge failed to start", "exploded", std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.state.line(), c.line);
    // The line is printed with a failure to tell which row it came from.
    EXPECT_EQ(c.state.detail(), c.detail) << c.line;
    EXPECT_EQ(c.state.link(), c.link) << c.line;
    EXPECT_EQ(c.state.on(), c.on) << c.line;
  }
}

TEST(BridgeState, EqualOnlyWithTheSameKindAndData) {
  EXPECT_EQ(BridgeState::off(), BridgeState());
  EXPECT_EQ(BridgeState::connected("a.std", "1"), BridgeState::connected("a.std", "1"));
  EXPECT_NE(BridgeState::connected("a.std", "1"), BridgeState::connected("a.std", "2"));
  EXPECT_NE(BridgeState::connected("a.std", "1"), BridgeState::connected("b.std", "1"));
  EXPECT_EQ(BridgeState::failed("x"), BridgeState::failed("x"));
  EXPECT_NE(BridgeState::failed("x"), BridgeState::failed("y"));
  // Both hold two empty strings, so only the kind can tell them apart.
  EXPECT_NE(BridgeState::failed(""), BridgeState::no_model_open());
  EXPECT_NE(BridgeState::starting(), BridgeState::off());
}

TEST(BridgeState, ClassifiesWhatADeadBridgeLeftOnItsErrorStream) {
  const std::string no_model = std::string(kNoModelSentence);
  struct Case {
    std::string text;
    BridgeState want;
  };
  // The second row has only white space, including U+3000 as its three UTF-8 bytes, so no line
  // decides and the fallback message is used. In the third, two blank lines are skipped and the
  // sentence matches although more text follows it. "error: " before the same sentence gives
  // Failed, because the sentence must open the trimmed line. The last row starts with U+00A0,
  // which is trimmed away before the comparison.
  const Case cases[] = {
      {"", BridgeState::failed("the bridge stopped without saying why")},
      {" \r\n\t\n\xE3\x80\x80\n", BridgeState::failed("the bridge stopped without saying why")},
      {"\r\n   \r\n" + no_model + " (model closed)\nmore", BridgeState::no_model_open()},
      {"STAAD.Pro is not running on this machine.\n", BridgeState::no_model_open()},
      {"  error: " + no_model + "\n", BridgeState::failed("error: " + no_model)},
      {"\n  COM call failed \r\nsecond line\n", BridgeState::failed("COM call failed")},
      {"no line feed at all", BridgeState::failed("no line feed at all")},
      // A lone CR is no line break: the line goes on past it.
      {"first\rsecond\n", BridgeState::failed("first\rsecond")},
      {"\xC2\xA0" + no_model, BridgeState::no_model_open()},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_bridge_exit(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace orlix::supervisor
