/*
 * Feeds literal JSON bodies to read_feed and compares the parsed values or the exact error phrase.
 * The exact phrases also pin the order of the checks, since a body is reported for the first rule
 * it breaks.
 */
#include "core/update/feed.hpp"

#include "core/update/endpoint.hpp"

#include <gtest/gtest.h>

namespace orlix::update {
namespace {

// The matching installer comes second, so a lookup that merely took the first entry would fail.
// The keys notes and size are the unknown ones, one at each level.
constexpr std::string_view kGood = R"({
  "version": "0.3.0",
  "notes": "skipped",
  "installers": [
    {"target": "windows", "arch": "x86_64", "url": "https://dl.example/o.exe", "signature": "w"},
    {"target": "linux", "arch": "x86_64", "url": "https://dl.example/o-linux", "signature": "s\n", "size": 3}
  ]
})";

TEST(ReadFeed, ReadsVersionAndInstallersSkippingUnknownKeys) {
  auto feed = read_feed(kGood);
  ASSERT_TRUE(feed.has_value()) << feed.error().message;
  EXPECT_EQ(feed->version, "0.3.0");
  ASSERT_EQ(feed->installers.size(), 2u);
  const FeedInstaller* mine = find_installer(*feed, kTarget, kArch);
  // An assertion rather than an expectation, because the next line dereferences the pointer.
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(*mine, (FeedInstaller{"linux", "x86_64", "https://dl.example/o-linux", "s\n"}));
  // The target matches but the architecture does not; both must agree.
  EXPECT_EQ(find_installer(*feed, "linux", "aarch64"), nullptr);
}

TEST(ReadFeed, RefusesWhatIsNotOurFeed) {
  struct Case {
    std::string body;
    std::string_view error;
  };
  // The cases follow the reader's own order from syntax to shape to installer, apart from the size
  // case at the end. That body holds a version text of kMaxFeedBytes characters, so the
  // surrounding JSON pushes it over the limit, and it is refused for its size before the parser
  // sees the long text.
  const Case cases[] = {
      {"{\"version\": \"1.0.0\", \"installers\": [", "the release feed is not valid JSON (malformed)"},
      {R"({"version": "1.0.0", "version": "2.0.0", "installers": []})",
       "the release feed is not valid JSON (a key given twice)"},
      {R"({"version": "1.0.0", "installers": []} x)", "the release feed is not valid JSON (text after the document)"},
      {"\xEF\xBB\xBF{}", "the release feed is not valid JSON (a byte-order mark)"},
      {R"(["1.0.0"])", "the release feed is not a JSON object"},
      {R"({"installers": []})", "the release feed has no text \"version\""},
      {R"({"version": 1, "installers": []})", "the release feed has no text \"version\""},
      {R"({"version": "1.0.0"})", "the release feed has no list \"installers\""},
      {R"({"version": "1.0.0", "installers": [7]})", "installer 1 of the release feed is not an object"},
      {R"({"version": "1.0.0", "installers": [{"target": "linux", "arch": "x86_64", "url": "https://a.example/"}]})",
       "installer 1 of the release feed has no text \"signature\""},
      {R"({"version": "1.0.0", "installers": [{"target": "linux", "arch": "x86_64",
          "url": "http://a.example/i", "signature": ""}]})",
       "installer 1 of the release feed has no absolute https address"},
      {R"({"version": "1.0.0", "installers": [{"target": "linux", "arch": "x86_64", "url": "/i", "signature": ""}]})",
       "installer 1 of the release feed has no absolute https address"},
      {"{\"version\": \"" + std::string(kMaxFeedBytes, 'a') + "\", \"installers\": []}",
       "the release feed is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    auto feed = read_feed(c.body);
    // Only the first 80 characters are printed, which keeps a failure of the size case readable.
    ASSERT_FALSE(feed.has_value()) << c.body.substr(0, 80);
    EXPECT_EQ(feed.error().message, c.error) << c.body.substr(0, 80);
  }
}

TEST(ReadFeed, AnEmptyListIsAFeedWithNothingForUs) {
  auto feed = read_feed(R"({"version": "9.9.9", "installers": []})");
  ASSERT_TRUE(feed.has_value());
  // Reading succeeds and only the lookup comes back null, so callers can tell an empty feed from a
  // broken one.
  EXPECT_EQ(find_installer(*feed, kTarget, kArch), nullptr);
}

}  // namespace
}  // namespace orlix::update
