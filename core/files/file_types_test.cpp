/*
 * Checks lookups against the built-in catalog, then against small documents written to be refused
 * or to show which row wins. Successful lookups are compared by id and limits, failed ones by
 * error code or the full error.
 */
#include "core/files/file_types.hpp"

#include <gtest/gtest.h>

namespace orlix::files {
namespace {

TEST(FileTypes, LooksUpByExtensionInCatalogOrder) {
  struct Case {
    std::string_view path;
    std::string_view want;  // id, or the error code
  };
  // Only the last extension counts, so "notes.orlix.bak" fails. A name that is just a dot and
  // letters has no extension, but in "..orlix" the second dot starts one.
  const Case cases[] = {
      {"/a/notes.orlix", "worksheet"},
      {"/a/NOTES.ORLIX", "worksheet"},
      {"/a/n.OrLiX", "worksheet"},
      {"/a/p.orlixproj", "project"},
      {"/a/x.orlixasm", "assembly"},
      {"/a/y.orlixarchive", "archive"},
      {"/a/t.orlixtool", "tool"},
      {"/a/notes.orlix.bak", "unsupported_type"},
      {"/a/.orlix", "unsupported_type"},
      {"/a/README", "unsupported_type"},
      {"/a/b.txt", "unsupported_type"},
      {"/a/b.orl\xffix", "unsupported_type"},
      {"/a/..orlix", "worksheet"},
  };
  for (const Case& c : cases) {
    auto got = lookup_file_type(c.path);
    // One column serves both outcomes, as no id in the catalog equals an error code.
    EXPECT_EQ(got ? got->id : got.error().code, c.want) << c.path;
  }
  EXPECT_EQ(lookup_file_type("/x.orlix")->max_bytes, 26'214'400u);
  EXPECT_EQ(lookup_file_type("/x.orlixarchive")->max_bytes, 3'288'334'336u);
  EXPECT_EQ(lookup_file_type("/x.orlixtool")->max_bytes, 134'479'896u);
  EXPECT_EQ(lookup_file_type("/x.orlix")->extension, ".orlix");
}

TEST(FileTypes, UnreadableCatalogIsUnavailable) {
  // Several entries have a row that would suit the path but for one defect: a missing, negative or
  // fractional maxBytes, or a repeated key. The rest break the document's outer shape.
  const std::string_view bad[] = {
      "",
      R"({"types": [{"id": "w", "extension": ".orlix"}]})",
      R"({"types": [{"id": "w", "extension": ".orlix", "maxBytes": -1}]})",
      R"({"types": [{"id": "w", "extension": ".orlix", "maxBytes": 1.5}]})",
      R"({"types": [{"id": "w", "id": "v", "extension": ".orlix", "maxBytes": 1}]})",
      R"({"types": [], "types": []})",
      R"({"types": {}})",
      R"({"types": []} x)",
      R"([])",
  };
  for (std::string_view catalog : bad) {
    auto got = lookup_file_type_in(catalog, "/a.orlix");
    ASSERT_FALSE(got) << catalog;
    // The full error is compared, since an unsupported type would also count as a failed lookup.
    EXPECT_EQ(got.error(), file_error(kUnavailable, kCatalogInvalidMessage)) << catalog;
  }
  // Other keys are ignored, leading dots of every count stripped, and the first row wins.
  auto got = lookup_file_type_in(
      R"({"extra": 1, "types": [{"id": "a", "extension": "..ORLIX", "maxBytes": 1, "icon": 5},
                                 {"id": "b", "extension": ".orlix", "maxBytes": 2}]})",
      "/n.orlix");
  ASSERT_TRUE(got);
  // Both rows match "orlix" once dots and case are set aside, so the id shows that order decides.
  // The numeric icon does no harm because that key is not read.
  EXPECT_EQ(got->id, "a");
  // 129 nested arrays exceed the depth of 128 that the reader allows, even under a key the catalog
  // does not use.
  std::string deep(129, '[');
  deep += std::string(129, ']');
  EXPECT_FALSE(lookup_file_type_in(R"({"types": [], "x": )" + deep + "}", "/a.orlix"));
}

}  // namespace
}  // namespace orlix::files
