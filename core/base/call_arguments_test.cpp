// Reading one call's members from the raw text: every copy of a member is
// seen where a parsed value would keep one, values come back byte for byte
// in every JSON form, and the strict reader judges the member itself.
#include "core/base/call_arguments.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orlix::base {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CallArgumentsTest, MemberTextsAreFoundWhateverComesBeforeThem) {
  EXPECT_THAT(object_member_texts(R"({"a":1,"request":{"x":"}\"{"}})", "request"), ElementsAre(R"({"x":"}\"{"})"));
  EXPECT_THAT(object_member_texts("\xEF\xBB\xBF { \"n\" : -1.5e3 ,\n\t\"request\" : [1,{\"request\":2}] }", "request"),
              ElementsAre("[1,{\"request\":2}]"));
  EXPECT_THAT(object_member_texts(R"({"request":null,"b":true,"request":"s\\"})", "request"),
              ElementsAre("null", R"("s\\")"));
  EXPECT_THAT(object_member_texts(R"({"inner":{"request":1}})", "request"), IsEmpty());
  EXPECT_THAT(object_member_texts("[]", "request"), IsEmpty());
  EXPECT_THAT(object_member_texts("", "request"), IsEmpty());
}

TEST(CallArgumentsTest, NumbersAndEscapedNamesKeepTheirExactText) {
  // The lexer peeks one byte past a number; the text must not take it.
  EXPECT_THAT(object_member_texts(R"({"n":0,"n":10 ,"n":-0.5e+2})", "n"), ElementsAre("0", "10", "-0.5e+2"));
  EXPECT_THAT(object_member_texts(R"({"n":12})", "n"), ElementsAre("12"));
  // A name written with an escape is the same member.
  EXPECT_THAT(object_member_texts(R"({"tok\u0065n":"a","token":"b"})", "token"), ElementsAre(R"("a")", R"("b")"));
  // Text that is not one JSON object lists nothing, even after a member.
  EXPECT_THAT(object_member_texts(R"({"n":1} trailing)", "n"), IsEmpty());
  EXPECT_THAT(object_member_texts(R"({"n":1,)", "n"), IsEmpty());
}

TEST(CallArgumentsTest, OneMemberIsReadStrictlyAndOnlyThatOne) {
  struct Case {
    std::string_view raw;
    std::string_view refusal;  // empty: reads
  };
  const Case cases[] = {
      {R"({"request":{"op":"a"}})", ""},
      {R"({"other":{"k":1,"k":2},"request":{"op":"a"}})", ""},  // others' repeats are theirs
      {R"({"request":{"op":"a"},"request":{"op":"b"}})", "duplicate field `request`"},
      {R"({"request":{"op":"a","o\u0070":"b"}})", "duplicate field `op`"},
      {R"({"request":{"list":[{"k":1,"k":2}]}})", "duplicate field `k`"},
      {R"({"request":[]})", "expected an object"},
      {R"({"request":"op"})", "expected an object"},
      {R"({"other":1})", "missing field `request`"},
      {R"([{"request":{}}])", "missing field `request`"},
  };
  for (const Case& c : cases) {
    auto got = read_call_object(c.raw, "request");
    if (c.refusal.empty()) {
      EXPECT_TRUE(got.has_value()) << c.raw << ": " << (got ? "" : got.error().message);
    } else {
      ASSERT_FALSE(got.has_value()) << c.raw;
      EXPECT_EQ(got.error().message, c.refusal) << c.raw;
    }
  }
  EXPECT_EQ(read_call_member(R"({"request":7})", "request").value(), 7);
  EXPECT_EQ(read_call_member(R"({"request":{"a":[1,2,[3]]}})", "request", {.max_depth = 2}).error().message,
            "nesting deeper than 2 levels");
  EXPECT_EQ(call_member_text(R"({"request" : {"a":1} })", "request").value(), R"({"a":1})");
}

}  // namespace
}  // namespace orlix::base
