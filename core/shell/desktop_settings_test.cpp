#include "core/shell/desktop_settings.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace orlix::shell {
namespace {

using namespace std::string_literals;

const DesktopSettings kDefaults{};

// Every field named, so a new field cannot slip through a case unnoticed.
DesktopSettings settings(std::uint32_t schema, std::optional<WindowPlacement> window = std::nullopt,
                         std::optional<std::string> base_url = std::nullopt) {
  DesktopSettings s;
  s.schema = schema;
  s.window = window;
  s.baseUrl = std::move(base_url);
  return s;
}

WindowPlacement place(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                      bool maximized = false) {
  return WindowPlacement{.x = x, .y = y, .width = width, .height = height, .maximized = maximized};
}

struct ReadCase {
  const char* name;
  std::string text;
  DesktopSettings want;
};

TEST(ParseDesktopSettings, AcceptsTheFormsAndSkipsUnknownKeys) {
  const WindowPlacement placed{.x = -1920, .y = 40, .width = 1280, .height = 800, .maximized = true};
  const ReadCase cases[] = {
      {"empty object", "{}", kDefaults},
      {"whitespace around", " \t\r\n{}\n\n", kDefaults},
      {"full record",
       R"({"schema":1,"window":{"x":-1920,"y":40,"width":1280,"height":800,"maximized":true},"baseUrl":"https://b"})",
       settings(1, placed, "https://b")},
      {"schema carried through", R"({"schema":7})", settings(7)},
      {"schema zero and maximum", R"({"schema":4294967295})", settings(4294967295u)},
      {"minus zero is zero", R"({"schema":-0})", settings(0)},
      {"unknown key with an array and a null window", R"({"schema":1,"extra":[1,{"a":2}],"window":null})",
       kDefaults},
      {"unknown value may repeat its own keys", R"({"extra":{"a":1,"a":2},"schema":3})", settings(3)},
      {"keys are case-sensitive", R"({"Schema":"x","BASEURL":5,"baseurl":null})", kDefaults},
      {"null baseUrl", R"({"baseUrl":null})", kDefaults},
      {"baseUrl taken as it is", R"({"baseUrl":"  not an address "})", settings(1, std::nullopt, "  not an address ")},
      {"maximized absent is false", R"({"window":{"height":2,"width":1,"y":-2147483648,"x":2147483647}})",
       settings(1, place(2147483647, -2147483648, 1, 2))},
      {"placement keys beyond the five skipped", R"({"window":{"x":0,"y":0,"width":0,"height":0,"dpi":[1.5]}})",
       settings(1, place(0, 0, 0, 0))},
      {"widths at the unsigned limit", R"({"window":{"x":0,"y":0,"width":4294967295,"height":4294967295}})",
       settings(1, place(0, 0, 4294967295u, 4294967295u))},
      {"positional record", R"([2,[1,2,3,4,true],"u"])",
       settings(2, place(1, 2, 3, 4, true), "u")},
      {"positional record, trailing defaults", "[5]", settings(5)},
      {"positional record, empty", "[]", kDefaults},
      {"positional placement of four", R"({"window":[1,2,3,4]})",
       settings(1, place(1, 2, 3, 4))},
      {"positional record with null window", R"([1,null,null])", kDefaults},
      {"escapes and non-ASCII", R"({"baseUrl":"h\u00e9\/\"\ud83d\ude00"})", settings(1, std::nullopt, "h\xC3\xA9/\"\xF0\x9F\x98\x80")},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse_desktop_settings(c.text);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ParseDesktopSettings, HandlesDeepNestingWithoutRecursing) {
  const std::size_t depth = 200000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  const auto skipped = parse_desktop_settings(R"({"extra":)" + deep + R"(,"schema":4,"baseUrl":"u"})");
  ASSERT_TRUE(skipped.has_value()) << skipped.error().message;
  EXPECT_EQ(*skipped, settings(4, std::nullopt, "u"));

  const auto skipped_in_placement =
      parse_desktop_settings(R"({"window":{"x":1,"y":2,"width":3,"height":4,"extra":)" + deep + "}}");
  ASSERT_TRUE(skipped_in_placement.has_value());
  EXPECT_EQ(skipped_in_placement->window, place(1, 2, 3, 4));

  for (const std::string& text : {R"({"schema":)" + deep + "}", R"({"window":[1,2,3,)" + deep + "]}",
                                  "[1,null," + deep + "]", "[" + deep + "]"}) {
    EXPECT_FALSE(parse_desktop_settings(text).has_value());
  }
}

TEST(ParseDesktopSettings, RefusesTheWholeDocumentOnAnyFault) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty text", ""},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"invalid UTF-8 in a string", "{\"baseUrl\":\"\xC3\"}"},
      {"invalid UTF-8 in a skipped key", "{\"x\xFF\":1}"},
      {"lone escaped surrogate", R"({"baseUrl":"\ud800"})"},
      {"two objects", "{}{}"},
      {"trailing comma", R"({"schema":1,})"},
      {"comment", "{} // note"},
      {"form feed is not whitespace", "{}\f"},
      {"duplicate top-level key", R"({"schema":1,"schema":1})"},
      {"duplicate unknown top-level key", R"({"x":1,"x":1})"},
      {"duplicate placement key", R"({"window":{"x":1,"x":1,"y":0,"width":0,"height":0}})"},
      {"duplicate key in positional placement", R"([1,{"x":1,"y":0,"width":0,"height":0,"y":0}])"},
      {"float schema", R"({"schema":1.0})"},
      {"exponent schema", R"({"schema":1e0})"},
      {"string schema", R"({"schema":"1"})"},
      {"null schema", R"({"schema":null})"},
      {"negative schema", R"({"schema":-1})"},
      {"schema above 32 bits", R"({"schema":4294967296})"},
      {"schema above 64 bits", R"({"schema":18446744073709551616})"},
      {"negative width loses a good baseUrl", R"({"window":{"x":0,"y":0,"width":-1,"height":1},"baseUrl":"u"})"},
      {"height missing loses a good baseUrl", R"({"baseUrl":"u","window":{"x":0,"y":0,"width":1}})"},
      {"x beyond 32 bits", R"({"window":{"x":2147483648,"y":0,"width":0,"height":0}})"},
      {"y below 32 bits", R"({"window":{"x":0,"y":-2147483649,"width":0,"height":0}})"},
      {"float width", R"({"window":{"x":0,"y":0,"width":10.5,"height":0}})"},
      {"maximized null", R"({"window":{"x":0,"y":0,"width":0,"height":0,"maximized":null}})"},
      {"maximized as number", R"({"window":{"x":0,"y":0,"width":0,"height":0,"maximized":1}})"},
      {"window as string", R"({"window":"max"})"},
      {"baseUrl as number", R"({"baseUrl":5})"},
      {"record as number", "1"},
      {"record as null", "null"},
      {"record array too long", R"([1,null,null,null])"},
      {"placement array too short", R"({"window":[1,2,3]})"},
      {"placement array too long", R"({"window":[1,2,3,4,false,0]})"},
      {"null schema in positional record", "[null]"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_desktop_settings(c.text).has_value()) << c.name;
  }
}

TEST(DesktopSettingsJson, WritesTheExactForm) {
  const DesktopSettings full = settings(1, place(-8, 0, 1440, 900), "https://bridge.orlix.example/api");
  const std::string want_full =
      "{\n"
      "  \"schema\": 1,\n"
      "  \"window\": {\n"
      "    \"x\": -8,\n"
      "    \"y\": 0,\n"
      "    \"width\": 1440,\n"
      "    \"height\": 900,\n"
      "    \"maximized\": false\n"
      "  },\n"
      "  \"baseUrl\": \"https://bridge.orlix.example/api\"\n"
      "}";
  EXPECT_EQ(desktop_settings_json(full), want_full);

  EXPECT_EQ(desktop_settings_json(DesktopSettings{}), "{\n  \"schema\": 1\n}");
  EXPECT_EQ(desktop_settings_json(settings(7, std::nullopt, "u")),
            "{\n  \"schema\": 7,\n  \"baseUrl\": \"u\"\n}");
  EXPECT_EQ(desktop_settings_json(settings(1, place(2147483647, -2147483648, 4294967295u, 0, true))),
            "{\n  \"schema\": 1,\n  \"window\": {\n    \"x\": 2147483647,\n    \"y\": -2147483648,\n"
            "    \"width\": 4294967295,\n    \"height\": 0,\n    \"maximized\": true\n  }\n}");
}

TEST(DesktopSettingsJson, EscapesOnlyWhatJsonRequires) {
  const DesktopSettings s = settings(1, std::nullopt, "a\"b\\c/d\n\t\x01\x7F caf\xC3\xA9");
  EXPECT_EQ(desktop_settings_json(s),
            "{\n  \"schema\": 1,\n  \"baseUrl\": \"a\\\"b\\\\c/d\\n\\t\\u0001\x7F caf\xC3\xA9\"\n}");
  // Bytes that are not UTF-8 cannot be written as JSON text; they become
  // U+FFFD instead of failing the save.
  EXPECT_EQ(desktop_settings_json(settings(1, std::nullopt, "x\xFFy")),
            "{\n  \"schema\": 1,\n  \"baseUrl\": \"x\xEF\xBF\xBDy\"\n}");
}

TEST(DesktopSettingsJson, RoundTripsThroughTheReader) {
  const DesktopSettings cases[] = {
      DesktopSettings{},
      settings(0, place(3, 4, 5, 6)),
      settings(9, place(0, 0, 0, 0, true), ""),
  };
  for (const DesktopSettings& s : cases) {
    const auto back = parse_desktop_settings(desktop_settings_json(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
  }
}

}  // namespace
}  // namespace orlix::shell
