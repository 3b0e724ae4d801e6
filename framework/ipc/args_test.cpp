/*
 * Pins down how Args reads and refuses the arguments of a call: strict types, absent and null
 * keys, repeated members, nesting depth and wide objects. The tests build Args from literal or
 * generated JSON text and compare values or whole error texts, so a change of wording fails them
 * too. Construction keeps a failed read as a stored error, which is why the checks look at the
 * reader called afterwards.
 */
#include "framework/ipc/args.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>

namespace orlix::fw {
namespace {

// An absent key and a null one share a message because get() treats both as missing. Text that is
// no object, or no JSON, fails in lookup() before the key is searched for, yet the error still
// names the key that was asked for.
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
  // A plain 3 is parsed as unsigned; it converts to int64 because it fits, and to double because
  // any number kind does.
  EXPECT_EQ(args.get<std::int64_t>("n").value(), 3);
  EXPECT_EQ(args.get<double>("n").value(), 3.0);
  // One element of the wrong kind, here the 2, fails the whole array.
  EXPECT_FALSE(args.get<std::vector<std::string>>("s").has_value());
  // The value is 2^64 - 1, above the int64 maximum, so this reader refuses it instead of wrapping
  // to -1, while the uint64 reader below takes it whole.
  EXPECT_FALSE(args.get<std::int64_t>("big").has_value());
  EXPECT_EQ(args.get<std::uint64_t>("big").value(), 18446744073709551615ull);
}

TEST(ArgsTest, OptionalTreatsAbsentAndNullAlikeButChecksPresentValues) {
  Args args("cmd", R"({"tool":null,"arguments":{"a":1},"bad":5})");
  EXPECT_EQ(args.get_optional<std::string>("tool").value(), std::nullopt);
  EXPECT_EQ(args.get_optional<std::string>("missing").value(), std::nullopt);
  EXPECT_TRUE(args.get_optional<Json>("arguments").value().has_value());
  // A present value of the wrong type is an error; it is not passed off as an absent one.
  EXPECT_FALSE(args.get_optional<std::string>("bad").has_value());
  EXPECT_FALSE(args.has("tool"));
  EXPECT_TRUE(args.has("arguments"));
}

TEST(ArgsTest, EmptyTextIsAnEmptyObject) {
  // Blank text is turned into an empty object before the parser runs; the parser itself would
  // refuse it.
  Args args("cmd", "  ");
  EXPECT_TRUE(args.object().has_value());
  EXPECT_EQ(args.get_optional<std::string>("x").value(), std::nullopt);
}

TEST(ArgsTest, RepeatedMemberIsFoundAtAnyDepth) {
  EXPECT_EQ(Args("c", R"({"a":1,"a":2})").repeated_member(), "a");
  // The outer "k" and the one in the array belong to different objects; only the innermost object
  // gives the name twice.
  EXPECT_EQ(Args("c", R"({"req":{"k":1,"x":[{"k":1,"k":2}]}})").repeated_member(), "k");
  // The same key in sibling objects is not a repeat.
  EXPECT_EQ(Args("c", R"({"x":{"k":1},"y":{"k":2}})").repeated_member(), std::nullopt);
  EXPECT_EQ(Args("c", R"({"a":1})").repeated_member(), std::nullopt);
}

// `{"request":` then `levels - 1` containers of the given brackets, so the
// whole text nests `levels` deep.
std::string nested_request(std::size_t levels, char open, char close) {
  std::string text = R"({"request":)";
  // Counting starts at 1 because the outer object is the first level: three levels of '[' give
  // {"request":[[null]]}.
  for (std::size_t i = 1; i < levels; ++i) text += open == '{' ? std::string(R"({"a":)") : std::string(1, open);
  text += "null";
  text.append(levels - 1, close);
  text += "}";
  return text;
}

TEST(ArgsTest, NestingDeeperThanTheLimitIsRefusedAndEverythingUpToItIsRead) {
  const std::string refused =
      "invalid args `request` for command `save_settings`: the arguments nest deeper than " +
      std::to_string(kMaxArgumentDepth) + " levels";
  struct Case {
    std::size_t levels;
    bool read;
  };
  // 256 levels are the most that is read and 257 the first refused. The far deeper texts show that
  // the refusal comes without recursing through the whole nesting.
  const Case cases[] = {
      {2, true}, {kMaxArgumentDepth, true}, {kMaxArgumentDepth + 1, false}, {1000, false}, {100000, false}};
  for (const auto& [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
    for (const Case& c : cases) {
      Args args("save_settings", nested_request(c.levels, open, close));
      // The value a command gets is copied, compared and written out whole.
      auto request = args.get<Json>("request");
      // Holds past the limit as well: repeated_member() reports only a duplicate key, and any
      // other error of the strict reader gives nullopt. The nested objects all use the name "a",
      // but each holds it once.
      EXPECT_EQ(args.repeated_member(), std::nullopt) << open << c.levels;
      if (c.read) {
        ASSERT_TRUE(request.has_value()) << open << c.levels << ": " << request.error().message;
        EXPECT_EQ(*request, (*args.object())["request"]);
        EXPECT_EQ(Json::parse(request->dump()), *request);
      } else {
        ASSERT_FALSE(request.has_value()) << open << c.levels;
        EXPECT_EQ(request.error().message, refused) << open << c.levels;
        // "other" is not in the text at all; without the depth error this call would give nullopt.
        EXPECT_EQ(args.get_optional<std::string>("other").error().message, refused)
            << "the refusal names the argument that nests too deep";
      }
    }
  }
}

// Whichever argument a command reads first, the refusal names the one whose
// value nests too deep; a text that is no object has no such argument.
TEST(ArgsTest, TheRefusalOfADeepValueNamesItsArgument) {
  // 300 levels are past the limit wherever the value sits. Directly under a top-level member the
  // object is level 1, so 255 brackets open and the 256th, at level 257, stops the read.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    std::string text;
    std::string_view asked;
    std::string_view named;
  };
  // The name comes from the top-level member being read, so an inner "b" never replaces "a", and a
  // "tool" that follows the deep value is not reached. In the last two rows the root is an array,
  // so no member is known and the error falls back to the key asked for.
  const Case cases[] = {
      {R"({"tool":"t","arguments":)" + deep + "}", "tool", "arguments"},
      {R"({"tool":"t","arguments":)" + deep + "}", "arguments", "arguments"},
      {R"({"arguments":)" + deep + R"(,"tool":"t"})", "tool", "arguments"},
      {R"({"a":{"b":)" + deep + "}}", "z", "a"},
      {R"({"a":1,"a":)" + deep + "}", "b", "a"},
      {R"({"a":[1,{"b":)" + deep + "}]}", "a", "a"},
      {"[" + deep + "]", "tool", "tool"},
      {deep, "arguments", "arguments"},
  };
  for (const Case& c : cases) {
    Args args("call_tool", c.text);
    auto read = args.get_optional<std::string>(c.asked);
    // Only the start of the text is printed, since each one runs to over 600 characters.
    ASSERT_FALSE(read.has_value()) << c.text.substr(0, 30);
    EXPECT_EQ(read.error().message, "invalid args `" + std::string(c.named) +
                                        "` for command `call_tool`: the arguments nest deeper than "
                                        "256 levels")
        << c.text.substr(0, 30);
  }
}

// A wide call is read in time linear in its length (these take minutes when
// each new member is looked for among all before it), and a repeated member
// keeps its first place and its last value however wide the object.
TEST(ArgsTest, WideArgumentsAreReadWholeAndInOrder) {
  constexpr int kWide = 200000;
  std::string items = R"({"request":[)";
  std::string members = R"({"request":{)";
  for (int i = 0; i < kWide; ++i) {
    items += i == 0 ? R"({"k":[1]})" : R"(,{"k":[1]})";
    members += (i == 0 ? "\"m" : ",\"m") + std::to_string(i) + "\":" + std::to_string(i);
  }
  // Both names are repeats, so the size must stay at kWide. The index is built when the 16th
  // member arrives: "m7" was among the 15 entered at that moment, "m199999" was entered as it was
  // added, and both must be found again.
  members += R"(,"m7":"again","m199999":"last"}})";
  // The Args object is gone after this statement; get() returns a copy, so the value outlives it.
  auto list = Args("cmd", items + "]}").get<Json>("request");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size(), static_cast<std::size_t>(kWide));
  auto object = Args("cmd", members).get<Json>("request");
  ASSERT_TRUE(object.has_value());
  ASSERT_EQ(object->size(), static_cast<std::size_t>(kWide));
  EXPECT_EQ(object->begin().key(), "m0");
  // The repeat overwrote the value in its old slot, so "m7" is still the eighth member and not the
  // last.
  EXPECT_EQ(std::next(object->begin(), 7).key(), "m7");
  EXPECT_EQ((*object)["m7"], "again");
  EXPECT_EQ((*object)["m8"], 8);
  EXPECT_EQ(std::prev(object->end()).key(), "m199999");
  EXPECT_EQ((*object)["m199999"], "last");
  // Small objects follow the same rule.
  EXPECT_EQ(Args("c", R"({"a":1,"b":2,"a":{"x":3}})").object()->dump(), R"({"a":{"x":3},"b":2})");
}

}  // namespace
}  // namespace orlix::fw
