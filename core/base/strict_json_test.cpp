/*
 * Checks parse_strict_json, object_member_texts and read_record from the outside, through the
 * values, error kinds, byte offsets and messages they return. Tables of small texts cover refusals
 * and acceptances; later tests look at number types, string scanning, message length, large and
 * deep input, and agreement with nlohmann's own reader. The tests share constant tables only, so
 * they can run in any order. Where a result is read further, an ASSERT on has_value() comes first,
 * because using the missing side of a std::expected is undefined.
 */
#include "core/base/strict_json.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

using Json = nlohmann::ordered_json;
using K = JsonErrorKind;

// One text that must be refused. The offset counts bytes of the text after the C++ escapes are
// resolved. Left-out limits mean no limits, so the grammar rows test the grammar alone. A text
// holding a nul byte needs a string_view with an explicit length, since a plain literal would end
// at the nul.
struct RefusalCase {
  std::string_view name;
  std::string_view text;
  K kind;
  std::size_t offset;
  JsonLimits limits = {};
};

// The offset depends on the rule. Bad UTF-8 is reported at the first byte of its sequence, so a
// quote, a, b and a cut sequence give 3. A misplaced token is reported at its last byte: the
// string in {"a" "bc"} ends at 8. The same holds for a number over a limit, so 234 in [1,234]
// gives 5. A string too long is found at its closing quote. The kind can depend on place too: at
// the top level 01 is a complete 0 with text after it, while in an array the 1 breaks the grammar.
const RefusalCase kRefusals[] = {
    // Encoding.
    {"byte-order mark before an object", "\xEF\xBB\xBF{}", K::byte_order_mark, 0},
    {"byte-order mark alone", "\xEF\xBB\xBF", K::byte_order_mark, 0},
    {"ill-formed UTF-8 in a string", "[\"a\xFF\"]", K::invalid_utf8, 3},
    {"overlong in a key", "{\"\xC0\xAF\":1}", K::invalid_utf8, 2},
    {"encoded surrogate", "\"\xED\xA0\x80\"", K::invalid_utf8, 1},
    {"truncated sequence at the end", "\"ab\xE2\x82", K::invalid_utf8, 3},
    {"ill-formed byte after the value", "{} \x80", K::invalid_utf8, 3},
    // Grammar.
    {"empty text", "", K::syntax, 0},
    {"only whitespace", " \n", K::syntax, 2},
    {"unclosed object", "{\"a\":1", K::syntax, 6},
    {"trailing comma", "[1,]", K::syntax, 3},
    {"single quotes", "['a']", K::syntax, 1},
    {"comment", "/* x */ 1", K::syntax, 0},
    {"leading zero in an array", "[01]", K::syntax, 2},
    {"bare word", "nul", K::syntax, 3},
    {"control character in a string", "\"a\tb\"", K::syntax, 2},
    {"lone escaped surrogate", "\"\\ud800\"", K::syntax, 7},
    {"number overflowing a double", "[1e999]", K::syntax, 5},
    {"non-breaking space is not JSON whitespace", "\xC2\xA0 1", K::syntax, 0},
    {"first byte of the byte-order mark only", "\xEF\xBC\x80", K::syntax, 1},
    {"first two bytes of the byte-order mark", "\xEF\xBB\x80", K::syntax, 2},
    {"nul byte where a comma belongs", std::string_view("[1\0]", 4), K::syntax, 2},
    {"text ends inside a string", "[\"abc", K::syntax, 5},
    {"unknown escape", "\"\\x\"", K::syntax, 2},
    {"escape with a bad hex digit", "\"\\u12x4\"", K::syntax, 5},
    {"lone low surrogate", "\"\\udc00\"", K::syntax, 6},
    {"high surrogate then a plain escape", "\"\\ud800\\n\"", K::syntax, 8},
    {"two high surrogates", "\"\\ud83d\\ud83d\"", K::syntax, 12},
    {"minus alone", "-", K::syntax, 1},
    {"fraction without digits", "1.", K::syntax, 2},
    {"exponent without digits", "[1e+]", K::syntax, 4},
    {"just past the largest double", "1.7976931348623159e308", K::syntax, 21},
    {"string where a colon belongs", "{\"a\" \"bc\"}", K::syntax, 8},
    {"literal as a member name", "{true:1}", K::syntax, 4},
    {"number as a member name", "{12:1}", K::syntax, 2},
    // After the value.
    {"second object", "{}{}", K::trailing_text, 2},
    {"second value after spaces", "{\"a\":1} \r\n\t [", K::trailing_text, 12},
    {"word after a number", "12 x", K::trailing_text, 3},
    {"letter right after a number", "12x", K::trailing_text, 2},
    {"leading zero", "01", K::trailing_text, 1},
    {"double zero", "-00", K::trailing_text, 2},
    {"zero then space then digit", "0 1", K::trailing_text, 2},
    {"nul byte before more text", std::string_view("[1]\0x", 5), K::trailing_text, 3},
    {"comma after a string", "\"s\",", K::trailing_text, 3},
    {"closing bracket after true", "true]", K::trailing_text, 4},
    {"form feed is not JSON whitespace", "1\f", K::trailing_text, 1},
    {"nul byte after the value", std::string_view("{}\0", 3), K::trailing_text, 2},
    // Duplicates: found at the closing quote of the repeated name.
    {"duplicate at the top", "{\"a\":1,\"a\":2}", K::duplicate_key, 9},
    {"duplicate deep inside", "[{\"x\":{\"b\":[{\"k\":1,\"k\":1}]}}]", K::duplicate_key, 21},
    {"duplicate after other keys", "{\"a\":1,\"b\":2,\"c\":3,\"b\":4}", K::duplicate_key, 21},
    {"duplicate written with an escape", "{\"a\":1,\"\\u0061\":2}", K::duplicate_key, 14},
    // Limits.
    {"deeper than allowed", "[[[1]]]", K::too_deep, 2, {.max_depth = 2}},
    {"objects count as depth", "{\"a\":{\"b\":{}}}", K::too_deep, 10, {.max_depth = 2}},
    {"no nesting allowed", "[]", K::too_deep, 0, {.max_depth = 0}},
    {"one value too many", "[1,2,3]", K::too_many_values, 5, {.max_values = 3}},
    {"too many at a number's last byte", "[1,234]", K::too_many_values, 5, {.max_values = 2}},
    {"containers count as values", "[[],[]]", K::too_many_values, 4, {.max_values = 2}},
    {"string too long", "[\"abcd\"]", K::string_too_long, 6, {.max_string_bytes = 3}},
    {"key too long", "{\"abcd\":1}", K::string_too_long, 6, {.max_string_bytes = 3}},
    {"limit counts decoded bytes", "\"\\u00e9\\u00e9\"", K::string_too_long, 13, {.max_string_bytes = 3}},
};

TEST(StrictJson, RefusesWithTheRuleThatFailed) {
  for (const auto& c : kRefusals) {
    // An ASSERT failure ends the whole test, so rows after a wrongly accepted text are not run.
    const auto result = parse_strict_json(c.text, c.limits);
    ASSERT_FALSE(result.has_value()) << c.name;
    // Kinds are compared by name so that a failure prints words instead of an enum's raw bytes.
    EXPECT_EQ(json_error_kind_name(result.error().kind), json_error_kind_name(c.kind)) << c.name;
    EXPECT_EQ(result.error().offset, c.offset) << c.name << ": " << result.error().message;
    EXPECT_FALSE(result.error().message.empty()) << c.name;
  }
}

// One text that must be read without error, under the limits given or under none.
struct AcceptCase {
  std::string_view name;
  std::string_view text;
  JsonLimits limits = {};
};

// The limit rows sit exactly on the boundary, the partners of the refusals one step past it.
// {"a":[1,2]} holds four values: the object, the array and two numbers, with the name left out.
// The string é followed by x is three bytes, two of them for é, and the name abc is three as well.
// A scalar has depth 0, so it passes even max_depth 0.
const AcceptCase kAccepted[] = {
    {"scalar", "1"},
    {"surrounding JSON whitespace", " \t\r\n{} \t\r\n"},
    {"same key in sibling objects", "[{\"a\":1},{\"a\":2}]"},
    {"same key at different depths", "{\"a\":{\"a\":{\"a\":1}}}"},
    {"keys differing only in case", "{\"a\":1,\"A\":2}"},
    {"escaped pair", "\"\\ud83d\\ude00\""},
    {"escaped nul", "\"\\u0000\""},
    {"depth exactly at the limit", "[[1]]", {.max_depth = 2}},
    {"scalar needs no depth", "\"x\"", {.max_depth = 0}},
    {"values exactly at the limit", "{\"a\":[1,2]}", {.max_values = 4}},
    {"string exactly at the limit", "{\"abc\":\"\xC3\xA9x\"}", {.max_string_bytes = 3}},
};

TEST(StrictJson, AcceptsWhatIsValid) {
  for (const auto& c : kAccepted) {
    const auto result = parse_strict_json(c.text, c.limits);
    // The message is chosen by the result, since error() may be read only when parsing failed.
    EXPECT_TRUE(result.has_value()) << c.name << ": "
                                    << (result ? "" : result.error().message);
  }
}

// The member z comes before a, so a tree that sorted its names, as plain nlohmann::json does,
// would dump a different text.
TEST(StrictJson, KeepsMemberOrderAndValues) {
  const auto doc = parse_strict_json(R"({"z":1,"a":[true,null,"s"],"m":{"k":-2}})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->dump(), R"({"z":1,"a":[true,null,"s"],"m":{"k":-2}})");
}

// Callers tell integers from floats by the stored type, so the type is checked here and not the
// value.
TEST(StrictJson, KeepsIntegersApartFromFloats) {
  struct Case {
    std::string_view text;
    Json::value_t type;
  };
  // The rows stand on both sides of the 64-bit ends. 18446744073709551615 is the largest unsigned
  // value and one more becomes a float; -9223372036854775808 is the smallest signed value and one
  // less becomes a float. 9223372036854775808 has no minus sign, so it still fits as unsigned. 1.0
  // and 1e0 stay floats although their values are whole.
  const Case kCases[] = {
      {"0", Json::value_t::number_unsigned},
      {"18446744073709551615", Json::value_t::number_unsigned},
      {"-1", Json::value_t::number_integer},
      {"-0", Json::value_t::number_integer},
      {"-9223372036854775808", Json::value_t::number_integer},
      {"1.0", Json::value_t::number_float},
      {"1e0", Json::value_t::number_float},
      {"1E+2", Json::value_t::number_float},
      {"-0.0", Json::value_t::number_float},
      {"9223372036854775808", Json::value_t::number_unsigned},
      // Too large for 64 bits: read as a float, so integer readers refuse it.
      {"18446744073709551616", Json::value_t::number_float},
      {"-9223372036854775809", Json::value_t::number_float},
      {"1e-999", Json::value_t::number_float},
  };
  for (const auto& c : kCases) {
    const auto doc = parse_strict_json(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(doc->type(), c.type) << c.text;
  }
}

// The comparison is exact, without the few units of rounding EXPECT_DOUBLE_EQ would let through,
// so a reader that rounds the last bit wrongly fails.
TEST(StrictJson, ReadsNumbersExactly) {
  struct Case {
    std::string_view text;
    double value;
  };
  const Case kCases[] = {
      {"0.1", 0.1},
      {"0.30000000000000004", 0.30000000000000004},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4e-320", 4e-320},  // a denormal
      {"1e-999", 0.0},     // below the smallest denormal
      {"18446744073709551616", 18446744073709551616.0},
      {"-12.5E-1", -1.25},
  };
  for (const auto& c : kCases) {
    const auto doc = parse_strict_json(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(doc->get<double>(), c.value) << c.text;
  }
  // 0.0 and -0.0 compare equal, so only signbit shows that the minus survived the underflow to
  // zero.
  const auto negative_zero = parse_strict_json("-1e-999");
  ASSERT_TRUE(negative_zero.has_value());
  EXPECT_TRUE(std::signbit(negative_zero->get<double>()));
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. An integer that passed through a
  // double on its way would come out as 9007199254740992.
  const auto wide = parse_strict_json("[9007199254740993,-9223372036854775808]");
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->at(0).get<std::uint64_t>(), 9007199254740993u);
  EXPECT_EQ(wide->at(1).get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
}

// Strings are scanned several bytes at a time: an escape, a quote or a
// control character must be found at every position in such a step.
TEST(StrictJson, FindsEscapesAndControlCharactersAtEveryPosition) {
  // The variable at is the number of plain bytes before the special one, so the special byte moves
  // through 20 positions in a row.
  for (std::size_t at = 0; at < 20; ++at) {
    const std::string run(at, 'a');
    // A two-byte character sits in the middle of the run after the escapes: at 5 gives aa, é, bbb.
    // The \xC3\xA9 literal is kept apart from the letters, because a C++ hex escape would swallow
    // an a or b that followed it.
    const std::string wide = std::string(at / 2, 'a') + "\xC3\xA9" + std::string(at - at / 2, 'b');
    // Three kinds of escape stand side by side, so scanning must stop again straight after
    // resuming. The escaped quote must not end the string.
    const auto escaped = parse_strict_json("\"" + run + "\\n\\u00e9\\\"" + wide + "\"");
    ASSERT_TRUE(escaped.has_value()) << at;
    EXPECT_EQ(escaped->get<std::string>(), run + "\n\xC3\xA9\"" + wide) << at;

    // 0x1F is the highest control character JSON forbids unescaped. The bracket and the quote come
    // before the run, hence the offset 2 + at.
    const auto control = parse_strict_json("[\"" + run + "\x1F" + run + "\"]");
    ASSERT_FALSE(control.has_value()) << at;
    EXPECT_EQ(control.error().kind, JsonErrorKind::syntax) << at;
    EXPECT_EQ(control.error().offset, 2 + at) << at;

    // With no closing quote the scan reaches the end of the text, so the offset is its size: one
    // quote plus the run.
    const auto unclosed = parse_strict_json("\"" + run);
    ASSERT_FALSE(unclosed.has_value()) << at;
    EXPECT_EQ(unclosed.error().offset, 1 + at) << at;
  }
  // 0x7F and the bytes from 0x80 up are not JSON control characters. A scan comparing signed bytes
  // could take the high ones for values below 0x20.
  const auto high_bytes = parse_strict_json("\"a\x7F\xF0\x9F\x98\x80\"");
  ASSERT_TRUE(high_bytes.has_value());
  EXPECT_EQ(high_bytes->get<std::string>(), "a\x7F\xF0\x9F\x98\x80");
}

// A number too large for a double is named in its message by its first 40
// bytes, followed by "..." when it was longer: the message stays short
// whatever the text holds.
TEST(StrictJson, AnOutOfRangeNumberIsNamedByItsFirstFortyBytes) {
  // One 1, 35 zeros and the four bytes of e999 make 40, the longest number shown whole. Adding a 9
  // turns the exponent into e9999 and the length into 41, the shortest that is clipped.
  const std::string forty = "1" + std::string(35, '0') + "e999";  // 40 bytes
  // The minus counts towards the 40 bytes, so the part shown is the minus and 39 nines.
  const std::string long_one = "-" + std::string(500, '9') + "e99999";
  struct Case {
    std::string_view name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"short, whole", "[1e999]", "number out of range: 1e999"},
      {"exactly forty bytes, whole", "[" + forty + "]", "number out of range: " + forty},
      {"forty-one bytes, clipped", "[" + forty + "9]", "number out of range: " + forty + "..."},
      {"hundreds of digits, clipped", long_one, "number out of range: " + long_one.substr(0, 40) + "..."},
      {"negative overflow, whole", "{\"a\":-1.5e400}", "number out of range: -1.5e400"},
  };
  for (const Case& c : cases) {
    const auto result = parse_strict_json(c.text);
    ASSERT_FALSE(result.has_value()) << c.name;
    const std::string& message = result.error().message;
    EXPECT_NE(message.find(c.shown), std::string::npos) << c.name << ": " << message;
    // Nothing of the number after the part shown.
    const std::size_t after = message.find(c.shown) + c.shown.size();
    if (after <= message.size()) {
      // The end of the message is stood for by a nul, which is not a digit and so passes the check
      // below.
      const char next = after < message.size() ? message[after] : '\0';
      EXPECT_TRUE(next < '0' || next > '9') << c.name << ": " << message;
      // A clipped number must be followed by three dots and no fourth; a number shown whole must
      // not get the dots, which would claim that something was cut.
      if (c.shown.ends_with("...")) {
        EXPECT_EQ(message.find(c.shown + "."), std::string::npos) << c.name;
      } else {
        EXPECT_EQ(message.find(c.shown + "..."), std::string::npos) << c.name;
      }
    }
    // This bound also holds for the number of 507 bytes, so the message length does not follow the
    // input's.
    EXPECT_LT(message.size(), 120u) << c.name << ": " << message;
  }
}

// nlohmann's exception texts open with a tag such as [json.exception.parse_error.101]. The texts
// here fail in different ways (a trailing comma, a lone surrogate, a number out of range, a
// missing colon, a cut literal), as each could take its message from a different place.
TEST(StrictJson, MessagesCarryNoLibraryTags) {
  for (std::string_view text : {"[1,]", "\"\\ud800\"", "1e999", "{\"a\" 1}", "tru"}) {
    const auto result = parse_strict_json(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().message.find("json.exception"), std::string::npos) << result.error().message;
  }
}

// Five hundred names make the duplicate check work on a large object, where the repeated name lies
// far from the first.
TEST(StrictJson, LargeObjectStillFindsLateDuplicates) {
  std::string text = "{";
  for (int i = 0; i < 500; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The loop leaves a comma at the end. The valid copy turns it into the closing brace, while the
  // original keeps it as the separator before the repeated name.
  std::string ok = text;
  ok.back() = '}';
  const auto accepted = parse_strict_json(ok);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->size(), 500u);
  EXPECT_EQ(accepted->at("k499"), 499);

  // k3 was the fourth member, with 496 other names between it and this repeat.
  text += "\"k3\":0}";
  const auto refused = parse_strict_json(text);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, JsonErrorKind::duplicate_key);
}

// The bracket at offset n opens depth n + 1. With a limit of 127 the bracket at offset 126 is the
// last one allowed, and the one at offset 127 is refused as soon as it is read, before any closing
// bracket.
TEST(StrictJson, DeepNestingWithinTheLimitBuildsTheTree) {
  const std::string text = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_strict_json(text, {.max_depth = 127}).has_value());
  const std::string deeper = std::string(128, '[') + std::string(128, ']');
  const auto refused = parse_strict_json(deeper, {.max_depth = 127});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, JsonErrorKind::too_deep);
  EXPECT_EQ(refused.error().offset, 127u);
}

// Whatever the strict reader accepts, nlohmann's own reader accepts too and
// builds the same tree; mutations of a valid document reach the refusal
// paths in every state of the builder.
TEST(StrictJson, AgreesWithTheLenientReaderOnWhatItAccepts) {
  const std::string seed =
      R"({"a":[1,-2,3.5,true,false,null,"s\u00e9"],"b":{"c":{"d":[]},"e":""},"f":0})";
  // Structural bytes, number parts and letters of the literals make edits that stay close to JSON.
  // The last two are the halves of é, picked singly, so an edit can also leave ill-formed UTF-8.
  const std::string_view kAlphabet = "{}[]\":,0123456789-+.eE \\ntfalsu\xC3\xA9";
  // The seed is fixed and mt19937's sequence is set by the standard. Taking remainders instead of
  // using a distribution, whose results may differ between libraries, gives the same texts
  // everywhere.
  std::mt19937 rng(11);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 3);
    // The empty check comes before the remainder by text.size(), which would otherwise divide by
    // zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      const char c = kAlphabet[rng() % kAlphabet.size()];
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    const auto strict = parse_strict_json(text);
    if (!strict) {
      // An offset equal to the size is allowed: it marks a text that ends too early.
      EXPECT_LE(strict.error().offset, text.size()) << text;
      continue;
    }
    ++accepted;
    // With exceptions off, nlohmann's parse returns a discarded value for a bad text, so a
    // disagreement shows up as a failed check together with the text.
    const Json lenient = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(lenient.is_discarded()) << text;
    // Comparing the dumps covers member order and number forms as well as values.
    EXPECT_EQ(strict->dump(), lenient.dump()) << text;
  }
  // Without this the test would pass even if every mutated text were refused and nothing compared.
  EXPECT_GT(accepted, 0);
}

// Neither building nor destroying the tree may recurse per level: a hostile
// document without a depth limit must not overflow the stack.
TEST(StrictJson, VeryDeepNestingWithoutALimitDoesNotRecurse) {
  constexpr std::size_t kLevels = 200'000;
  const std::string text = std::string(kLevels, '[') + std::string(kLevels, ']');
  const auto doc = parse_strict_json(text);
  ASSERT_TRUE(doc.has_value());
  EXPECT_TRUE(doc->is_array());
}

// Nothing may follow the object, not even after a nul byte; and a deep
// member value is walked without recursion, as parse_strict_json walks it.
TEST(StrictJson, MemberTextsOfWholeObjectsOnly) {
  // {"a":1} is seven bytes, so the lengths 8 and 9 take in the nul and the x after it.
  EXPECT_TRUE(object_member_texts(std::string_view("{\"a\":1}\0", 8), "a").empty());
  EXPECT_TRUE(object_member_texts(std::string_view("{\"a\":1}\0x", 9), "a").empty());
  // Values are checked although they are not built: a number out of range or a lone surrogate
  // makes the whole answer empty, even though the name matched.
  EXPECT_TRUE(object_member_texts("{\"a\":1e999}", "a").empty());
  EXPECT_TRUE(object_member_texts("{\"a\":\"\\udc00\"}", "a").empty());
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // The results are views, so the text is held in a named string that outlives them. The member b
  // comes first to show that other names are passed over.
  const std::string text = "{\"b\":2,\"a\":" + deep + "}";
  const auto texts = object_member_texts(text, "a");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], deep);
}

// The order here fixes the index of each pointer read_record returns: 0 for x, 1 for y, 2 for
// width.
constexpr std::string_view kPlacement[] = {"x", "y", "width"};

TEST(StrictJson, ReadRecordAcceptsObjectOrArrayInMemberOrder) {
  // The object lists width first, so the expected 1, 2, 3 can come only from looking members up by
  // name. In the array, position alone decides.
  for (std::string_view text : {R"({"width":3,"x":1,"y":2})", "[1,2,3]"}) {
    const auto doc = parse_strict_json(text);
    ASSERT_TRUE(doc.has_value());
    // The pointers lead into doc, which must stay alive while they are read.
    const auto members = read_record(*doc, kPlacement);
    ASSERT_TRUE(members.has_value()) << text << ": " << members.error().message;
    ASSERT_EQ(members->size(), 3u);
    EXPECT_EQ(*(*members)[0], 1) << text;
    EXPECT_EQ(*(*members)[1], 2) << text;
    EXPECT_EQ(*(*members)[2], 3) << text;
  }
}

TEST(StrictJson, ReadRecordRefusesAnyOtherShape) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // The messages are compared whole, so their wording is part of what is tested. An object is
  // refused by the name that is missing or extra, an array by its length, and anything else by its
  // type.
  const Case kCases[] = {
      {R"({"x":1,"y":2})", "missing field `width`"},
      {R"({"x":1,"y":2,"width":3,"depth":4})", "unknown field `depth`"},
      {"[1,2]", "invalid length 2, expected 3 values"},
      {"[1,2,3,4]", "invalid length 4, expected 3 values"},
      {"\"x\"", "invalid type: string, expected an object or array"},
      {"null", "invalid type: null, expected an object or array"},
      {"-1", "invalid type: integer, expected an object or array"},
  };
  for (const auto& c : kCases) {
    const auto doc = parse_strict_json(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    const auto members = read_record(*doc, kPlacement);
    ASSERT_FALSE(members.has_value()) << c.text;
    EXPECT_EQ(members.error().message, c.message);
  }
}

// With no names, only an empty object or array fits; one value is already too many. Passing
// temporaries is fine because no pointer into them is kept.
TEST(StrictJson, ReadRecordOfNoMembers) {
  EXPECT_TRUE(read_record(Json::object(), {}).has_value());
  EXPECT_TRUE(read_record(Json::array(), {}).has_value());
  EXPECT_FALSE(read_record(Json::array({1}), {}).has_value());
}

}  // namespace
}  // namespace orlix::base
