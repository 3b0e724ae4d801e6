#include "app/pages/program_pages.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace orlix::app {
namespace {

std::string text_of(const fw::ServedPage& page) {
  return {reinterpret_cast<const char*>(page.bytes.data()), page.bytes.size()};
}

TEST(ProgramPages, TheBlankPageIsAPlainEnglishDocumentWithTheStyleSheetAndNoScript) {
  auto pages = program_pages();
  ASSERT_TRUE(pages) << pages.error().message;
  auto blank = pages->serve("/blank.html");
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(blank->mime_type, "text/html");
  const std::string html = text_of(*blank);
  EXPECT_NE(html.find(R"(<html lang="en">)"), std::string::npos);
  EXPECT_NE(html.find(R"(<meta charset="utf-8">)"), std::string::npos);
  EXPECT_NE(html.find("<title>Orlix</title>"), std::string::npos);
  EXPECT_NE(html.find(R"(<link rel="stylesheet" href="./shell.css">)"), std::string::npos);
  EXPECT_NE(html.find("<body></body>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST(ProgramPages, EveryAddressThePagesReferToIsInTheTable) {
  auto pages = program_pages();
  ASSERT_TRUE(pages);
  const std::regex reference(R"re((?:href|src)="\./([^"]+)")re");
  for (const auto& page : pages->pages()) {
    const std::string text(page.bytes.as_text());
    for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
      const std::string target = (*it)[1];
      EXPECT_NE(pages->find(target), nullptr) << page.path << " refers to " << target;
    }
  }
  auto css = pages->serve("/shell.css");
  ASSERT_TRUE(css.has_value());
  EXPECT_EQ(css->mime_type, "text/css");
}

TEST(ProgramPages, ThereIsNoIndexPageAndNothingElseAnswers) {
  auto pages = program_pages();
  ASSERT_TRUE(pages);
  for (std::string_view path : {"/", "", "/index.html", "/blank", "/BLANK.HTML", "/wait.html"})
    EXPECT_FALSE(pages->serve(path).has_value()) << path;
}

}  // namespace
}  // namespace orlix::app
