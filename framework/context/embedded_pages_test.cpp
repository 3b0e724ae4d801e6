/*
 * Checks the page table, the MIME type lookup and the image type through their public functions.
 * The page tests build small tables with create() and compare what serve() and find() return.
 * Views and owned vectors are mixed on purpose, since both must give equal values.
 */
#include "framework/context/embedded_pages.hpp"

#include <gtest/gtest.h>

#include "framework/context/image.hpp"

namespace orlix::fw {
namespace {

std::string text(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The pages are handed over unsorted, so the lookups also show that create() puts them in order.
TEST(EmbeddedPages, ServesRequestPathsWithTheirTypes) {
  auto pages = EmbeddedPages::create({
      {.path = "settings/index.html", .bytes = ByteData::view("settings")},
      {.path = "index.html", .bytes = ByteData::view("blank")},
      {.path = "fonts/Inter.WOFF2", .bytes = ByteData::owned({1, 2, 3})},
      {.path = "event.js", .bytes = ByteData::view("js"), .mime_type = "application/javascript"},
      {.path = "LICENSE", .bytes = ByteData::view("text")},
  });
  ASSERT_TRUE(pages) << pages.error().message;
  struct Case {
    std::string_view request;
    std::string_view body;  // empty: not found
    std::string_view mime;
  };
  // "/settings" without the final slash is not turned into a folder's index, and a path in other
  // letter case does not match, although the extension "WOFF2" still finds its type.
  constexpr Case kCases[] = {
      {"/", "blank", "text/html"},
      {"", "blank", "text/html"},
      {"/index.html", "blank", "text/html"},
      {"/settings/", "settings", "text/html"},
      {"settings/index.html", "settings", "text/html"},
      {"/fonts/Inter.WOFF2", "\x01\x02\x03", "font/woff2"},
      {"/event.js", "js", "application/javascript"},  // the page's own type wins
      {"/LICENSE", "text", "application/octet-stream"},
      {"/settings", "", ""},
      {"/missing.css", "", ""},
      {"/SETTINGS/index.html", "", ""},
      {"//index.html", "", ""},
  };
  for (const auto& c : kCases) {
    auto hit = pages->serve(c.request);
    if (c.body.empty()) {
      EXPECT_FALSE(hit) << c.request;
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below dereference hit.
    ASSERT_TRUE(hit) << c.request;
    EXPECT_EQ(text(hit->bytes), c.body) << c.request;
    EXPECT_EQ(hit->mime_type, c.mime) << c.request;
  }
}

// Each path is tried in a table of its own, so a refusal can come from that path alone.
TEST(EmbeddedPages, RefusesPathsThatCannotBeServed) {
  for (std::string_view bad : {"", "/index.html", "a//b.html", "../secret", "a/./b", "dir/", "a/../b"}) {
    EXPECT_FALSE(EmbeddedPages::create({{.path = std::string(bad), .bytes = ByteData::view("x")}})) << bad;
  }
  // The two bodies differ, which shows that the path by itself makes a duplicate.
  EXPECT_FALSE(EmbeddedPages::create({{.path = "a.html", .bytes = ByteData::view("1")},
                                      {.path = "a.html", .bytes = ByteData::view("2")}}));
}

// The array's closing zero is not part of the view, because the string_view is made from a C
// string and ends before it; the four owned bytes therefore compare equal.
TEST(EmbeddedPages, CopiesCompareByContent) {
  static constexpr char kBody[] = "same";
  auto a = EmbeddedPages::create({{.path = "a.html", .bytes = ByteData::view(kBody)}});
  auto b = EmbeddedPages::create({{.path = "a.html", .bytes = ByteData::owned({'s', 'a', 'm', 'e'})}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EmbeddedPages copy = *a;
  // Equal data pointers show that copying a table of views copies the references and not the bytes
  // behind them.
  EXPECT_EQ(copy.find("a.html")->bytes.bytes().data(), a->find("a.html")->bytes.bytes().data());
}

TEST(MimeType, FollowsTheExtension) {
  EXPECT_EQ(mime_type_for_path("a/b.CSS"), "text/css");
  EXPECT_EQ(mime_type_for_path("a.b/c"), "application/octet-stream");
  EXPECT_EQ(mime_type_for_path("x."), "application/octet-stream");
  EXPECT_EQ(mime_type_for_path("icon.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for_path("app.mjs"), "text/javascript");
}

// Two pixels in one row take 2 * 1 * 4 = 8 bytes, and the pixel at column 1 starts at byte 4.
TEST(Image, NeedsFourBytesAPixel) {
  static constexpr std::uint8_t kTwoPixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto img = Image::create(ByteData::view(kTwoPixels), 2, 1);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixel(1, 0), (std::array<std::uint8_t, 4>{5, 6, 7, 8}));
  // One pixel needs 4 bytes, so 8 are too many.
  EXPECT_FALSE(Image::create(ByteData::view(kTwoPixels), 1, 1));
  EXPECT_FALSE(Image::create(ByteData::view(kTwoPixels), 4, 0));
  // Zero bytes would equal 0 * 0 * 4, so this case depends on the separate check for empty sides.
  EXPECT_FALSE(Image::create(ByteData::owned({}), 0, 0));
  auto owned = Image::create(ByteData::owned({1, 2, 3, 4, 5, 6, 7, 8}), 2, 1);
  ASSERT_TRUE(owned);
  EXPECT_TRUE(owned->data().is_owned());
  EXPECT_EQ(*owned, *img);
}

}  // namespace
}  // namespace orlix::fw
