/*
 * Runs a table of configuration entries through updater_config_usable. Most unusable rows differ
 * from the usable one in a single respect, so a failure points at one rule.
 */
#include "core/update/updater_config.hpp"

#include <gtest/gtest.h>

namespace orlix::update {
namespace {

using Json = nlohmann::ordered_json;

TEST(UpdaterConfigUsable, NeedsAKeyAndOnlyHttpsEndpointsWithAHost) {
  constexpr const char* kKey = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
  constexpr const char* kFeed = "https://releases.example.org/latest.json";
  struct Case {
    const char* name;
    // nullopt stands for an entry that is absent and reaches the function as a null pointer,
    // unlike a JSON value of the wrong type.
    std::optional<Json> entry;
    bool usable;
  };
  // A braced list such as {kFeed} becomes a JSON array, but an empty one has to be written as
  // Json::array(), since bare braces do not make an array. The blank key includes U+3000, so
  // trimming only ASCII white space would fail that row.
  const Case cases[] = {
      {"no entry", std::nullopt, false},
      {"not an object", Json::array({kKey}), false},
      {"usable", Json{{"pubkey", kKey}, {"endpoints", {kFeed}}}, true},
      {"placeholders", Json{{"pubkey", kKey}, {"endpoints", {"https://x.example/{target}/{current_version}.json"}}},
       true},
      {"no key", Json{{"endpoints", {kFeed}}}, false},
      {"key not a string", Json{{"pubkey", 5}, {"endpoints", {kFeed}}}, false},
      {"empty key", Json{{"pubkey", ""}, {"endpoints", {kFeed}}}, false},
      {"blank key", Json{{"pubkey", " \t\n\u3000"}, {"endpoints", {kFeed}}}, false},
      {"no endpoints", Json{{"pubkey", kKey}}, false},
      {"endpoints not a list", Json{{"pubkey", kKey}, {"endpoints", kFeed}}, false},
      {"empty endpoints", Json{{"pubkey", kKey}, {"endpoints", Json::array()}}, false},
      {"endpoint not a string", Json{{"pubkey", kKey}, {"endpoints", {kFeed, 7}}}, false},
      {"endpoint does not parse", Json{{"pubkey", kKey}, {"endpoints", {"https://exa mple.org/"}}}, false},
      {"relative endpoint", Json{{"pubkey", kKey}, {"endpoints", {"/latest.json"}}}, false},
      {"no host", Json{{"pubkey", kKey}, {"endpoints", {"https://"}}}, false},
      {"http second endpoint", Json{{"pubkey", kKey}, {"endpoints", {kFeed, "http://releases.example.org/l.json"}}},
       false},
      {"another scheme", Json{{"pubkey", kKey}, {"endpoints", {"ftp://releases.example.org/l.json"}}}, false},
  };
  for (const Case& c : cases) {
    // The pointer refers to the value inside the row's optional, which outlives the call.
    EXPECT_EQ(updater_config_usable(c.entry ? &*c.entry : nullptr), c.usable) << c.name;
  }
}

}  // namespace
}  // namespace orlix::update
