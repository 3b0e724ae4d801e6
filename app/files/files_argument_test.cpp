// Reading desktop_files' `request` from the raw arguments: a member given
// twice is refused where the parsed value would have hidden it, and the
// member walk finds values written in every JSON form.
#include "app/files/files_argument.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orlix::app {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

base::Result<Json> read(std::string_view raw) {
  fw::Args args("desktop_files", std::string(raw));
  auto value = args.get<Json>("request");
  EXPECT_TRUE(value.has_value()) << raw;
  return read_files_argument(args, value.value_or(Json()));
}

TEST(FilesArgumentTest, RepeatsHiddenFromTheParsedValueAreRefused) {
  struct Case {
    std::string_view raw;
    std::string_view refusal;  // empty: reads
  };
  const Case cases[] = {
      {R"({"request":{"action":"acknowledge","token":"a","token":"b"}})", "duplicate field `token`"},
      {R"({"request":{"action":"poll","action":"ready"}})", "duplicate field `action`"},
      {R"({"request":{"action":"write_chunk","writeToken":"w","offset":0,"offset":1,"base64":"AA=="}})",
       "duplicate field `offset`"},
      // The same name written with an escape is the same member.
      {R"({"request":{"action":"dismiss","token":"a","tok\u0065n":"b"}})", "duplicate field `token`"},
      {R"({"request":{"action":"poll"},"request":{"action":"poll"}})", "duplicate field `request`"},
      // Actions without fields ignore other keys, repeated or not.
      {R"({"request":{"action":"poll","x":1,"x":2}})", ""},
      {R"({"request":{"action":"acknowledge","token":"a"}})", ""},
      // Repeats in other arguments are no concern of this one.
      {R"({"other":{"k":1,"k":2},"request":{"action":"ready"}})", ""},
  };
  for (const Case& c : cases) {
    auto got = read(c.raw);
    if (c.refusal.empty()) {
      EXPECT_TRUE(got.has_value()) << c.raw << ": " << (got ? "" : got.error().message);
    } else {
      ASSERT_FALSE(got.has_value()) << c.raw;
      EXPECT_EQ(got.error().message, c.refusal) << c.raw;
    }
  }
  // The parsed value alone cannot see the first repeat above.
  fw::Args hidden("desktop_files", std::string(cases[0].raw));
  EXPECT_TRUE(read_files_request_value(*hidden.get<Json>("request")).has_value());
}

TEST(FilesArgumentTest, TheReadersOwnReasonComesBack) {
  auto extra = read(R"({"request":{"action":"read_chunk","token":"t","offset":0,"length":1,"path":"/etc"}})");
  ASSERT_FALSE(extra);
  EXPECT_THAT(extra.error().message, ::testing::StartsWith("unknown field `path`"));
  auto negative = read(R"({"request":{"action":"read_chunk","token":"t","offset":-1,"length":1}})");
  ASSERT_FALSE(negative);
  EXPECT_THAT(negative.error().message, ::testing::HasSubstr("expected u64"));
  auto good = read(R"({"request":{"action":"read_chunk","token":"t","offset":0,"length":1}})");
  ASSERT_TRUE(good);
  EXPECT_EQ((*good)["token"], "t");
}

TEST(FilesArgumentTest, MemberTextsAreFoundWhateverComesBeforeThem) {
  EXPECT_THAT(top_level_member_texts(R"({"a":1,"request":{"x":"}\"{"}})", "request"),
              ElementsAre(R"({"x":"}\"{"})"));
  EXPECT_THAT(top_level_member_texts("\xEF\xBB\xBF { \"n\" : -1.5e3 ,\n\t\"request\" : [1,{\"request\":2}] }",
                                     "request"),
              ElementsAre("[1,{\"request\":2}]"));
  EXPECT_THAT(top_level_member_texts(R"({"request":null,"b":true,"request":"s\\"})", "request"),
              ElementsAre("null", R"("s\\")"));
  EXPECT_THAT(top_level_member_texts(R"({"inner":{"request":1}})", "request"), IsEmpty());
  EXPECT_THAT(top_level_member_texts("[]", "request"), IsEmpty());
  EXPECT_THAT(top_level_member_texts("", "request"), IsEmpty());
}

}  // namespace
}  // namespace orlix::app
