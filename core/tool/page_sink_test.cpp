/*
 * Runs small pages through the real html::Tokenizer and checks what ToolPageSink gathers from
 * them. collect() feeds a page in pieces of a chosen size and returns owning copies, so the same
 * page cut in different ways must give equal results. Two more tests look at storage: whether a
 * long script stays a view into the page, and when CollectedText turns from a view into a copy.
 */
#include "core/tool/page_sink.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/html/tokenizer.hpp"

namespace orlix::tool {
namespace {

struct Collected {
  std::map<std::string, std::string> scripts;
  std::vector<std::string> styles;
  std::vector<std::string> icons;
  bool failed = false;
  bool operator==(const Collected&) const = default;
};

// Tokenizes `page` in pieces of `piece` bytes (0: whole) and copies out what
// the sink collected.
Collected collect(std::string_view page, std::size_t piece, bool with_source = true) {
  ToolPageSink sink(with_source ? page : std::string_view());
  html::Tokenizer tokenizer(sink);
  // Taking the page size as the piece gives a single feed; an empty page skips the loop, so a step
  // of 0 cannot spin.
  if (piece == 0) piece = page.size();
  for (std::size_t at = 0; at < page.size(); at += piece) tokenizer.feed(page.substr(at, piece));
  tokenizer.finish();
  Collected out;
  for (const auto& [key, text] : sink.scripts) out.scripts[key] = std::string(text.view());
  for (const auto& style : sink.styles) out.styles.emplace_back(style.view());
  out.icons = sink.icons;
  // A value left in current after finish() means an element was never closed, which has to be
  // asked for besides failed.
  out.failed = sink.failed || sink.current.has_value();
  return out;
}

constexpr std::string_view kPage =
    "<!DOCTYPE html><html><head>"
    "<link rel=\"icon\" href=\"data:image/png;base64,AAAA\">"
    "<style>a{b:c}\r\n</style>"
    "<script type=\"text/plain\" id=\"vorna-payload:a\"> QUJD\nREVG </script>"
    "<script type=\"application/json\" id=\"vorna-document\">{\"x\":\"</scrip\"}</script>"
    "<script type=\"module\">let a = 1 < 2;\r\nexport {a};\r</script>"
    "</head><body><p id=\"p\">text &amp; more</p></body></html>";

TEST(ToolPageSink, CollectsTheSameTextsHoweverThePageIsCut) {
  const Collected whole = collect(kPage, 0);
  ASSERT_FALSE(whole.failed);
  EXPECT_EQ(whole.scripts.at("@module"), "let a = 1 < 2;\nexport {a};\n");
  EXPECT_EQ(whole.scripts.at("vorna-payload:a"), " QUJD\nREVG ");
  EXPECT_EQ(whole.scripts.at("vorna-document"), "{\"x\":\"</scrip\"}");
  EXPECT_EQ(whole.styles, std::vector<std::string>{"a{b:c}\n"});
  EXPECT_EQ(whole.icons, std::vector<std::string>{"data:image/png;base64,AAAA"});
  // With 1-byte pieces each tag, character reference and CR LF pair is split; the larger sizes
  // move the cuts elsewhere.
  for (std::size_t piece = 1; piece <= 17; ++piece) {
    EXPECT_EQ(collect(kPage, piece), whole) << piece;
    EXPECT_EQ(collect(kPage, piece, false), whole) << piece;
  }
}

TEST(ToolPageSink, LargeScriptTextIsAViewIntoThePage) {
  const std::string page = "<script type=\"text/plain\" id=\"vorna-payload:big\">" +
                           std::string(100'000, 'A') + "</script>";
  ToolPageSink sink(page);
  html::Tokenizer tokenizer(sink);
  for (std::size_t at = 0; at < page.size(); at += 16'384) {
    tokenizer.feed(std::string_view(page).substr(at, 16'384));
  }
  tokenizer.finish();
  const std::string_view text = sink.scripts.at("vorna-payload:big").view();
  ASSERT_EQ(text.size(), 100'000U);
  // A copy would live in its own storage, so a range inside the page shows that the seven feeds
  // joined into one view.
  EXPECT_GE(text.data(), page.data());
  EXPECT_LE(text.data() + text.size(), page.data() + page.size());
}

TEST(CollectedText, FallsBackToACopyWhenRunsAreNotContiguous) {
  const std::string source = "abcdef";
  CollectedText text;
  text.append(std::string_view(source).substr(0, 2), source);
  text.append(std::string_view(source).substr(2, 2), source);
  EXPECT_EQ(text.view(), "abcd");
  EXPECT_EQ(text.view().data(), source.data());
  // The view ends at offset 4 and this run starts at 5, so one view cannot cover both: "abcd" is
  // copied and "f" added.
  text.append(std::string_view(source).substr(5, 1), source);  // skips "e"
  EXPECT_EQ(text.view(), "abcdf");
  text.append("xyz", source);
  EXPECT_EQ(text.view(), "abcdfxyz");
}

}  // namespace
}  // namespace orlix::tool
