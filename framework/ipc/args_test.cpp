#include "framework/ipc/args.hpp"

#include <gtest/gtest.h>

namespace orlix::fw {
namespace {

TEST(ArgsTest, TypedReadersNameTheCommandAndTheKey) {
  struct Case {
    const char* raw;
    const char* want;  // the error text, or "" for success
  };
  const Case cases[] = {
      {R"({"path":"/tmp"})", ""},
      {R"({"path":7})", "invalid args `path` for command `open`: expected a string, found a number"},
      {R"({})", "invalid args `path` for command `open`: missing required key"},
      {R"({"path":null})", "invalid args `path` for command `open`: missing required key"},
      {R"([1,2])", "invalid args `path` for command `open`: the arguments are not a JSON object"},
      {R"({"path":)", "invalid args `path` for command `open`: the arguments are not valid JSON"},
  };
  for (const auto& c : cases) {
    Args args("open", c.raw);
    auto path = args.get<std::string>("path");
    if (*c.want == '\0') {
      EXPECT_TRUE(path.has_value()) << c.raw;
    } else {
      ASSERT_FALSE(path.has_value()) << c.raw;
      EXPECT_EQ(path.error().message, c.want) << c.raw;
    }
  }
}

TEST(ArgsTest, KindsAreStrict) {
  Args args("cmd", R"({"b":1,"i":1.5,"u":-1,"n":3,"s":["a",2],"big":18446744073709551615})");
  EXPECT_FALSE(args.get<bool>("b").has_value());
  EXPECT_EQ(args.get<std::int64_t>("i").error().message,
            "invalid args `i` for command `cmd`: expected an integer, found a fraction");
  EXPECT_FALSE(args.get<std::uint64_t>("u").has_value());
  EXPECT_EQ(args.get<std::int64_t>("n").value(), 3);
  EXPECT_EQ(args.get<double>("n").value(), 3.0);
  EXPECT_FALSE(args.get<std::vector<std::string>>("s").has_value());
  EXPECT_FALSE(args.get<std::int64_t>("big").has_value());
  EXPECT_EQ(args.get<std::uint64_t>("big").value(), 18446744073709551615ull);
}

TEST(ArgsTest, OptionalTreatsAbsentAndNullAlikeButChecksPresentValues) {
  Args args("cmd", R"({"tool":null,"arguments":{"a":1},"bad":5})");
  EXPECT_EQ(args.get_optional<std::string>("tool").value(), std::nullopt);
  EXPECT_EQ(args.get_optional<std::string>("missing").value(), std::nullopt);
  EXPECT_TRUE(args.get_optional<Json>("arguments").value().has_value());
  EXPECT_FALSE(args.get_optional<std::string>("bad").has_value());
  EXPECT_FALSE(args.has("tool"));
  EXPECT_TRUE(args.has("arguments"));
}

TEST(ArgsTest, EmptyTextIsAnEmptyObject) {
  Args args("cmd", "  ");
  EXPECT_TRUE(args.object().has_value());
  EXPECT_EQ(args.get_optional<std::string>("x").value(), std::nullopt);
}

TEST(ArgsTest, RepeatedMemberIsFoundAtAnyDepth) {
  EXPECT_EQ(Args("c", R"({"a":1,"a":2})").repeated_member(), "a");
  EXPECT_EQ(Args("c", R"({"req":{"k":1,"x":[{"k":1,"k":2}]}})").repeated_member(), "k");
  // The same key in sibling objects is not a repeat.
  EXPECT_EQ(Args("c", R"({"x":{"k":1},"y":{"k":2}})").repeated_member(), std::nullopt);
  EXPECT_EQ(Args("c", R"({"a":1})").repeated_member(), std::nullopt);
}

}  // namespace
}  // namespace orlix::fw
