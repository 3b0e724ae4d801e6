// The web-platform-tests URL parsing suite, read in place.
#include "core/url/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

namespace orlix::url {
namespace {

using nlohmann::json;

// A file that cannot be opened is only recorded as a failure here, since EXPECT_TRUE does not stop
// the function. The text then stays empty and json::parse throws on it, so the test ends instead
// of running on no data.
json load_suite() {
  std::ifstream file(ORLIX_CONFORMANCE_DIR "/url/urltestdata.json", std::ios::binary);
  EXPECT_TRUE(file.good()) << "cannot open urltestdata.json under " << ORLIX_CONFORMANCE_DIR;
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(text.str());
}

// A null base selects the overload without a base, so it stays distinct from a base that is an
// empty string.
Result<Url> parse_case(const json& c) {
  const std::string input = c.at("input").get<std::string>();
  if (c.at("base").is_null()) return Url::parse(input);
  return Url::parse(input, c.at("base").get<std::string>());
}

TEST(UrlConformance, EveryCaseOfTheSuitePasses) {
  const json suite = load_suite();
  int cases = 0;
  for (const json& c : suite) {
    if (!c.is_object()) continue;  // comments
    ++cases;
    const std::string input = c.at("input").get<std::string>();
    const std::string where = "input <" + input + "> base <" +
                              (c.at("base").is_null() ? "null" : c.at("base").get<std::string>()) + ">";
    const Result<Url> u = parse_case(c);
    // The key may be absent, which counts as false. A case that must fail is finished here, before
    // the expected parts are read.
    if (c.value("failure", false)) {
      EXPECT_FALSE(u.has_value()) << where << " parsed as " << (u ? u->href() : "");
      continue;
    }
    // Skipping the rest keeps u from being dereferenced without a value and still lets the
    // remaining cases run.
    if (!u) {
      ADD_FAILURE() << where << " failed: " << u.error().message;
      continue;
    }
    EXPECT_EQ(u->href(), c.at("href").get<std::string>()) << where;
    // Not each case has to carry an origin, and at() would throw on a missing key.
    if (c.contains("origin")) {
      EXPECT_EQ(u->origin().serialize(), c.at("origin").get<std::string>()) << where;
    }
    EXPECT_EQ(u->protocol(), c.at("protocol").get<std::string>()) << where;
    EXPECT_EQ(u->username(), c.at("username").get<std::string>()) << where;
    EXPECT_EQ(u->password(), c.at("password").get<std::string>()) << where;
    EXPECT_EQ(u->host(), c.at("host").get<std::string>()) << where;
    EXPECT_EQ(u->hostname(), c.at("hostname").get<std::string>()) << where;
    EXPECT_EQ(u->port(), c.at("port").get<std::string>()) << where;
    EXPECT_EQ(u->pathname(), c.at("pathname").get<std::string>()) << where;
    EXPECT_EQ(u->search(), c.at("search").get<std::string>()) << where;
    EXPECT_EQ(u->hash(), c.at("hash").get<std::string>()) << where;

    // A serialised address reads back as itself: the fuzz target leans on
    // this, and every security check compares serialisations.
    const Result<Url> again = Url::parse(u->href());
    // This one is fatal because the next line dereferences again; a failure here ends the whole
    // loop.
    ASSERT_TRUE(again.has_value()) << where << " re-parse of " << u->href();
    EXPECT_EQ(again->href(), u->href()) << where;
  }
  // A suite that is empty or cut short would pass the loop without complaint, so at least 801
  // objects must have been seen.
  EXPECT_GT(cases, 800);
}

}  // namespace
}  // namespace orlix::url
