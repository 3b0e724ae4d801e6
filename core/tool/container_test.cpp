/*
 * Drives the container reader and the manifest check with valid and deliberately damaged inputs
 * and compares the returned codes. ContainerTest starts from one valid page and its matching rows,
 * changes the header, the manifest or the page, packs the parts again and runs the whole reader,
 * so an expected code also shows that the earlier checks let the input through. ManifestCheckTest
 * skips the file and hands altered payload lists straight to the check. Many cases sit on either
 * side of a limit or combine two faults to pin the order of the checks.
 */
#include "core/tool/container.hpp"

#include <cctype>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/tool/manifest_check.hpp"
#include "core/tool/testing/tool_fixtures.hpp"

namespace orlix::tool {
namespace {

using Json = nlohmann::ordered_json;
using testing::compatible_rows;
using testing::make_container;
using testing::make_manifest_json;
using testing::make_tool_page;

// Holds a page with one payload and the rows that make it compatible. Unchanged, the pair is
// accepted, so a test's own change is what causes the code it expects.
class ContainerTest : public ::testing::Test {
 protected:
  ContainerTest()
      : page_(make_tool_page({.payloads = {{.name = "a", .data = "alpha"}}})),
        rows_(compatible_rows(page_)) {}

  // Folds the result into one code, with Accepted for success. The page view is dropped here, so
  // callers may pass a temporary string.
  ToolError read(std::string_view bytes) const {
    const auto result = read_tool_container(bytes, rows_);
    return result ? ToolError::Accepted : result.error();
  }

  // The page in a container whose manifest went through `change`.
  ToolError read_with(const std::function<void(Json&)>& change) const {
    // Built afresh on each call, so one case's change cannot leak into the next. The change works
    // on parsed JSON and the result is dumped again, so the text stays well-formed; faults in the
    // text itself need read_text.
    Json manifest = make_manifest_json(page_);
    change(manifest);
    return read(make_container(manifest.dump(), page_.html));
  }

  // The page in a container whose manifest text went through `change`.
  ToolError read_text(const std::function<void(std::string&)>& change) const {
    // Editing the dumped text allows what a JSON object cannot hold, such as a repeated key, a
    // byte-order mark or text after the closing brace. The header is made from the changed text,
    // so its length still fits.
    std::string text = make_manifest_json(page_).dump();
    change(text);
    return read(make_container(text, page_.html));
  }

  // Must stay declared before rows_: members are initialised in declaration order, and rows_ is
  // computed from page_.
  testing::ToolPage page_;
  std::vector<Compatibility> rows_;
};

TEST_F(ContainerTest, AcceptsTheFixtureAndHandsOutAViewIntoTheBytes) {
  // Kept in a named string because the result's page points into it and is read below.
  const std::string bytes = make_container(page_);
  const auto result = read_tool_container(bytes, rows_);
  ASSERT_TRUE(result.has_value()) << tool_error_name(result.error());
  EXPECT_EQ(result->page, page_.html);
  // Equal text alone would also pass for a copy; the address range shows that the page lies inside
  // the input buffer.
  EXPECT_GE(result->page.data(), bytes.data());
  EXPECT_LT(result->page.data(), bytes.data() + bytes.size());
  EXPECT_EQ(result->manifest.title, "Beam check");
  ASSERT_EQ(result->manifest.payloads.size(), 1U);
  EXPECT_EQ(result->manifest.payloads[0], page_.payloads[0]);
}

TEST_F(ContainerTest, HeaderRulesInOrder) {
  const std::string manifest = make_manifest_json(page_).dump();
  const std::string& page = page_.html;
  // Overrides single header fields while the manifest and page behind them stay as they are, so a
  // false length can be claimed without moving any bytes.
  const auto with = [&](testing::HeaderFields f) { return make_container(manifest, page, f); };
  struct Case {
    const char* what;
    std::string bytes;
    ToolError want;
  };
  // The rows with two faults pin the order: version 2 with flags 1 must answer Version. A length
  // of 0 or one past its limit is Size even though the byte count is wrong too, because the range
  // is tested before the sum. A manifest length one too large is still in range, so the total is
  // off by one and the answer is Length. The 2^64-1 page length would wrap the sum if the range
  // test did not stop it first.
  const Case cases[] = {
      {"23 bytes", make_container(manifest, page).substr(0, 23), ToolError::Length},
      {"empty", "", ToolError::Length},
      {"magic", with({.magic = "ORLIXTOP"}), ToolError::Magic},
      {"magic case", with({.magic = "orlixtoo"}), ToolError::Magic},
      {"version 0", with({.version = 0}), ToolError::Version},
      {"version 2", with({.version = 2}), ToolError::Version},
      {"version before flags", with({.version = 2, .flags = 1}), ToolError::Version},
      {"magic before version", with({.magic = "XXXXXXXX", .version = 2}), ToolError::Magic},
      {"flags", with({.flags = 1}), ToolError::Flags},
      {"flags high bit", with({.flags = 0x8000}), ToolError::Flags},
      {"manifest length 0", with({.manifest_length = 0}), ToolError::Size},
      {"manifest length 262145", with({.manifest_length = 262'145}), ToolError::Size},
      {"page length 0", with({.page_length = 0}), ToolError::Size},
      {"page length above 128 MiB", with({.page_length = 134'217'729}), ToolError::Size},
      {"page length 2^64-1", with({.page_length = ~0ULL}), ToolError::Size},
      {"24 bytes, m = 0", testing::make_header(0, 1), ToolError::Size},
      {"one extra byte", make_container(manifest, page) + "x", ToolError::Length},
      {"one byte short", make_container(manifest, page).substr(0, 24 + manifest.size() +
                                                                   page.size() - 1),
       ToolError::Length},
      {"lengths swapped into range but wrong",
       with({.manifest_length = static_cast<std::uint32_t>(manifest.size() + 1)}),
       ToolError::Length},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.bytes), c.want) << c.what;
}

TEST_F(ContainerTest, OversizedInputIsSizeEvenWithAWrongMagic) {
  // One byte over the limit, 134,479,897 in all. Dropping that byte lands exactly on the limit,
  // which is allowed, so the next rule to fail is the magic, as the text is all x.
  std::string huge(kMaxToolFileBytes + 1, 'x');
  EXPECT_EQ(read(huge), ToolError::Size);
  huge.pop_back();
  EXPECT_EQ(read(huge), ToolError::Magic);
}

TEST_F(ContainerTest, LargestLengthsArePlainLengthFaults) {
  // m and h at their limits with too few bytes behind them: the size rule
  // holds, the length rule fails.
  EXPECT_EQ(read(testing::make_header(262'144, 134'217'728)), ToolError::Length);
}

TEST_F(ContainerTest, ManifestReadingFaultsAreJson) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  };
  // These faults stop the manifest from being read at all, so the field rules never see them.
  // Compare containerVersion: 70,000 is a reading fault and gives Json, while 2 is read and then
  // refused with Manifest in ManifestFieldRules. A null compressedBytes is a fault as well; a
  // payload without the value leaves the key out.
  const Case cases[] = {
      {"containerVersion 70000", [](Json& j) { j["containerVersion"] = 70'000; }},
      {"containerVersion -1", [](Json& j) { j["containerVersion"] = -1; }},
      {"containerVersion 1.0", [](Json& j) { j["containerVersion"] = 1.0; }},
      {"containerVersion text", [](Json& j) { j["containerVersion"] = "1"; }},
      {"extra key", [](Json& j) { j["extra"] = 1; }},
      {"missing title", [](Json& j) { j.erase("title"); }},
      {"null title", [](Json& j) { j["title"] = nullptr; }},
      {"title a number", [](Json& j) { j["title"] = 5; }},
      {"html extra key", [](Json& j) { j["html"]["x"] = 1; }},
      {"html bytes negative", [](Json& j) { j["html"]["bytes"] = -1; }},
      {"html an array", [](Json& j) { j["html"] = Json::array({1, "x"}); }},
      {"payloads an object", [](Json& j) { j["payloads"] = Json::object(); }},
      {"encoding gzip", [](Json& j) { j["payloads"][0]["encoding"] = "gzip"; }},
      {"encoding case", [](Json& j) { j["payloads"][0]["encoding"] = "Base64"; }},
      {"compressedBytes null", [](Json& j) { j["payloads"][0]["compressedBytes"] = nullptr; }},
      {"payload extra key", [](Json& j) { j["payloads"][0]["media"] = "x"; }},
      {"payload missing sha256", [](Json& j) { j["payloads"][0].erase("sha256"); }},
      {"decodedBytes float", [](Json& j) { j["payloads"][0]["decodedBytes"] = 5.5; }},
      {"not an object", [](Json& j) { j = Json::array({1}); }},
  };
  for (const Case& c : cases) EXPECT_EQ(read_with(c.change), ToolError::Json) << c.what;
}

TEST_F(ContainerTest, ManifestTextFaults) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    ToolError want;
  };
  // Inserting at position 1 puts text just behind the opening brace. The object itself is level
  // one, so eight brackets inside it make nine levels and pass the limit of 8, giving JsonLimit.
  // Seven brackets make eight levels, which the prescan allows; the unknown key is then refused by
  // the reader, hence Json. Whitespace around the object is the one change here that is accepted.
  const Case cases[] = {
      {"repeated title",
       [](std::string& t) { t.insert(1, "\"title\":\"again\","); }, ToolError::Json},
      {"trailing text", [](std::string& t) { t += " x"; }, ToolError::Json},
      {"two objects", [](std::string& t) { t += "{}"; }, ToolError::Json},
      {"surrounding whitespace", [](std::string& t) { t = " \t\r\n" + t + "\n "; },
       ToolError::Accepted},
      {"byte-order mark", [](std::string& t) { t = "\xEF\xBB\xBF" + t; }, ToolError::Json},
      {"unclosed", [](std::string& t) { t.pop_back(); }, ToolError::Json},
      {"stray closing bracket", [](std::string& t) { t = "]" + t; }, ToolError::Json},
      {"nine levels",
       [](std::string& t) { t.insert(1, "\"deep\":[[[[[[[[1]]]]]]]],"); }, ToolError::JsonLimit},
      {"eight levels, extra key",
       [](std::string& t) { t.insert(1, "\"deep\":[[[[[[[1]]]]]]],"); }, ToolError::Json},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text(c.change), c.want) << c.what;
}

TEST_F(ContainerTest, PrescanStringLimitOnTheTitle) {
  // The limit of 4,096 is inclusive: a title of that size passes and one more byte fails.
  EXPECT_EQ(read_with([](Json& j) { j["title"] = std::string(4'096, 't'); }), ToolError::Accepted);
  EXPECT_EQ(read_with([](Json& j) { j["title"] = std::string(4'097, 't'); }),
            ToolError::JsonLimit);
  // Escapes count by what they decode to.
  EXPECT_EQ(read_text([](std::string& t) {
              std::string title;
              // The title decodes to 4,096 * 2 = 8,192 bytes, twice the limit, although it has
              // only 4,096 characters. It is spliced into the text because the test needs the
              // escapes kept as written.
              for (int i = 0; i < 4'096; ++i) title += "\\u00e9";  // 2 bytes each
              const auto at = t.find("Beam check");
              t.replace(at, 10, title);
            }),
            ToolError::JsonLimit);
}

TEST_F(ContainerTest, ManifestFieldRules) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    ToolError want;
  };
  // The runner digest with its letters in upper case: the same value, but the manifest rule takes
  // lower case only.
  const std::string upper = [&] {
    std::string s = page_.runner_sha256;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  // All of these manifests can be read, so the codes come from the checks after reading. An engine
  // version of 128 bytes is the longest allowed and 129 is refused. The last two rows pass the
  // field rules and end as Unsupported, because no row in rows_ carries the changed engine
  // version.
  const Case cases[] = {
      {"kind", [](Json& j) { j["kind"] = "orlix-tools"; }, ToolError::Manifest},
      {"containerVersion 2", [](Json& j) { j["containerVersion"] = 2; }, ToolError::Manifest},
      {"containerVersion 0", [](Json& j) { j["containerVersion"] = 0; }, ToolError::Manifest},
      {"schema starts with dot", [](Json& j) { j["schemaVersion"] = ".1.0"; }, ToolError::Manifest},
      {"schema empty", [](Json& j) { j["schemaVersion"] = ""; }, ToolError::Manifest},
      {"runner with space", [](Json& j) { j["runnerVersion"] = "1.0 beta"; }, ToolError::Manifest},
      {"engine 129 bytes", [](Json& j) { j["engineVersion"] = std::string(129, 'e'); },
       ToolError::Manifest},
      {"runner digest upper case", [&](Json& j) { j["runnerBuildSha256"] = upper; },
       ToolError::Manifest},
      {"runner digest 63 digits",
       [&](Json& j) { j["runnerBuildSha256"] = upper.substr(1); }, ToolError::Manifest},
      {"page digest not hex", [](Json& j) { j["html"]["sha256"] = std::string(64, 'g'); },
       ToolError::Manifest},
      {"html bytes", [&](Json& j) { j["html"]["bytes"] = page_.html.size() + 1; },
       ToolError::Manifest},
      {"kind before payloads",
       [](Json& j) {
         // Two faults at once: the kind alone gives Manifest and the name alone would give
         // Payload, so the answer shows which is tested first.
         j["kind"] = "x";
         j["payloads"][0]["name"] = "/bad";
       },
       ToolError::Manifest},
      {"engine 128 bytes passes the rule",
       [](Json& j) { j["engineVersion"] = std::string(128, 'e'); }, ToolError::Unsupported},
      {"version with +-._", [](Json& j) { j["engineVersion"] = "a+b-c.d_e"; },
       ToolError::Unsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(read_with(c.change), c.want) << c.what;
}

TEST_F(ContainerTest, FirstFailureWins) {
  std::string bad_page = page_.html;
  // FF occurs nowhere in valid UTF-8. Replacing a byte rather than adding one keeps the page
  // length, so the html.bytes rule still holds.
  bad_page[bad_page.size() - 2] = '\xFF';
  Json for_bad_page = make_manifest_json(page_);
  // The digest is taken from the damaged page, which leaves the encoding as its only fault.
  for_bad_page["html"]["sha256"] = base::to_hex(base::sha256(bad_page));
  Json bad_manifest = for_bad_page;
  bad_manifest["kind"] = "x";

  // Not UTF-8 behind a bad manifest: the manifest's code.
  EXPECT_EQ(read(make_container(bad_manifest.dump(), bad_page)), ToolError::Manifest);
  // Not UTF-8 and a digest that does not match: Utf8 comes first.
  EXPECT_EQ(read(make_container(make_manifest_json(page_).dump(), bad_page)), ToolError::Utf8);
  // The digest matches this time, so a correct hash does not excuse the encoding.
  EXPECT_EQ(read(make_container(for_bad_page.dump(), bad_page)), ToolError::Utf8);
  // Wrong digest and no compatible row: Hash.
  Json wrong_digest = make_manifest_json(page_);
  // Has the form of a digest, so the manifest rules accept it and only the comparison with the
  // page fails. The empty row list would give Unsupported if the reader got that far.
  wrong_digest["html"]["sha256"] = std::string(64, '0');
  EXPECT_EQ(read_tool_container(make_container(wrong_digest.dump(), page_.html), {}).error(),
            ToolError::Hash);
  // A payload fault behind a JSON limit: the limit.
  Json limit_and_payload = make_manifest_json(page_);
  // Past the 4,096-byte string limit, so the prescan stops before the payload name below is looked
  // at.
  limit_and_payload["title"] = std::string(5'000, 't');
  limit_and_payload["payloads"][0]["name"] = "/a";
  EXPECT_EQ(read(make_container(limit_and_payload.dump(), page_.html)), ToolError::JsonLimit);
}

TEST_F(ContainerTest, PageAndCompatibilityChecks) {
  const std::string bytes = make_container(page_);
  // With no rows nothing can match, so even a faultless file is refused.
  EXPECT_EQ(read_tool_container(bytes, {}).error(), ToolError::Unsupported);

  std::vector<Compatibility> rows = rows_;
  // Digests compare as exact bytes: the same digest in upper case is another one.
  for (char& c : rows[0].runnerBuildSha256) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Guards the case itself: a digest made of digits alone would not change in upper case, and the
  // next check would then fail for the wrong reason.
  ASSERT_NE(rows[0].runnerBuildSha256, rows_[0].runnerBuildSha256);
  EXPECT_EQ(read_tool_container(bytes, rows).error(), ToolError::Unsupported);

  // A later row matches: the scan goes on past a mismatch.
  rows.push_back(rows_[0]);
  EXPECT_TRUE(read_tool_container(bytes, rows).has_value());

  // These bytes follow the three-byte pattern and would decode to U+D800, a surrogate, which UTF-8
  // forbids. A decoder that looked only at lead and continuation bytes would let them through.
  const std::string lone_surrogate = "\xED\xA0\x80";
  testing::ToolPage bad = make_tool_page({.body = "<p>" + lone_surrogate + "</p>"});
  EXPECT_EQ(read_tool_container(make_container(bad), compatible_rows(bad)).error(),
            ToolError::Utf8);
}

// check_tool_manifest directly: the payload rules need no page behind them.
class ManifestCheckTest : public ::testing::Test {
 protected:
  // Reads a real fixture manifest and swaps only the payload list, so the other fields keep valid
  // values and a fault must come from the payloads.
  static Manifest manifest_with(std::vector<Payload> payloads) {
    testing::ToolPage page = make_tool_page();
    auto manifest = read_tool_manifest(make_manifest_json(page).dump());
    ORLIX_ASSERT(manifest.has_value());
    manifest->payloads = std::move(payloads);
    return *manifest;
  }
  static ToolError check(std::vector<Payload> payloads) {
    const Manifest m = manifest_with(std::move(payloads));
    // Passing the manifest's own page size makes the page length rule hold by definition, so no
    // page is needed.
    return check_tool_manifest(m, m.html.bytes);
  }
  // A valid base64 payload of the given size. The encoded size follows from the decoded one, 10
  // bytes giving 16 characters, so a test can break one field at a time.
  static Payload plain(std::string name, std::uint64_t decoded = 10) {
    Payload p;
    p.name = std::move(name);
    p.encoding = PayloadEncoding::base64;
    p.decodedBytes = decoded;
    p.encodedBytes = base::base64_encoded_size(decoded);
    p.sha256 = std::string(64, 'a');
    return p;
  }
  // For gzip it is the compressed data that is base64 encoded, so the encoded size is recomputed
  // from compressed and replaces the one plain() derived from its default of 10 bytes.
  static Payload gzip(std::uint64_t compressed, std::uint64_t decoded) {
    Payload p = plain("z");
    p.encoding = PayloadEncoding::gzip_base64;
    p.compressedBytes = compressed;
    p.decodedBytes = decoded;
    p.encodedBytes = base::base64_encoded_size(compressed);
    return p;
  }
};

TEST_F(ManifestCheckTest, PayloadNames) {
  struct Case {
    std::string name;
    ToolError want;
  };
  // A name is judged in segments split at slash and colon: none may be empty, a single dot or two
  // dots. So a..b passes as one segment while a/../b does not. The length limit of 160 is
  // inclusive, and bytes outside ASCII are refused.
  const Case cases[] = {
      {"a:b", ToolError::Accepted},
      {"fonts/x.woff2", ToolError::Accepted},
      {"payload:a.b_c-d", ToolError::Accepted},
      {std::string(160, 'n'), ToolError::Accepted},
      {"a..b", ToolError::Accepted},
      {"", ToolError::Payload},
      {std::string(161, 'n'), ToolError::Payload},
      {"/a", ToolError::Payload},
      {"a/", ToolError::Payload},
      {"a:", ToolError::Payload},
      {":a", ToolError::Payload},
      {"a//b", ToolError::Payload},
      {"a/:b", ToolError::Payload},
      {"a/./b", ToolError::Payload},
      {"a/../b", ToolError::Payload},
      {"..", ToolError::Payload},
      {"a:.", ToolError::Payload},
      {"a b", ToolError::Payload},
      {"a\\b", ToolError::Payload},
      {"caf\xC3\xA9", ToolError::Payload},
  };
  for (const Case& c : cases) EXPECT_EQ(check({plain(c.name)}), c.want) << c.name;
  // The repeated name is not next to its twin, so comparing neighbours alone would miss it.
  EXPECT_EQ(check({plain("a"), plain("b"), plain("a")}), ToolError::Payload);
}

TEST_F(ManifestCheckTest, PayloadCountLimit) {
  std::vector<Payload> payloads;
  // One decoded byte each keeps the total tiny, so the count is the only limit in play. The
  // 2,049th payload answers Manifest rather than Payload, and an empty list is fine.
  for (int i = 0; i < 2'048; ++i) payloads.push_back(plain("p" + std::to_string(i), 1));
  EXPECT_EQ(check(payloads), ToolError::Accepted);
  payloads.push_back(plain("p-last", 1));
  EXPECT_EQ(check(payloads), ToolError::Manifest);
  EXPECT_EQ(check({}), ToolError::Accepted);
}

TEST_F(ManifestCheckTest, PayloadSizeRules) {
  // Takes the payload by value and returns the changed copy, so a case can be built inside the
  // table.
  const auto with = [](Payload p, const std::function<void(Payload&)>& change) {
    change(p);
    return p;
  };
  struct Case {
    const char* what;
    Payload payload;
    ToolError want;
  };
  // Ten bytes need four groups of three, so 4 * 4 = 16 characters; 12 and 20 are both refused, as
  // the size must match exactly. For gzip, 100 compressed bytes may grow to 100,000 and not one
  // more. The largest plain payload is 134,217,728 / 4 * 3 = 100,663,296 bytes, which encodes to
  // exactly 128 MiB; one more byte starts another group of four. Plain data may be empty, but a
  // compressed size of 0 is refused.
  const Case cases[] = {
      {"10 bytes need 16", plain("a", 10), ToolError::Accepted},
      {"12 for 10 bytes", with(plain("a", 10), [](Payload& p) { p.encodedBytes = 12; }),
       ToolError::Payload},
      {"20 for 10 bytes", with(plain("a", 10), [](Payload& p) { p.encodedBytes = 20; }),
       ToolError::Payload},
      {"empty data", plain("a", 0), ToolError::Accepted},
      {"base64 with compressedBytes",
       with(plain("a", 10), [](Payload& p) { p.compressedBytes = 10; }), ToolError::Payload},
      {"gzip at 1000x", gzip(100, 100'000), ToolError::Accepted},
      {"gzip above 1000x", gzip(100, 100'001), ToolError::Payload},
      {"gzip without compressedBytes",
       with(gzip(100, 10), [](Payload& p) { p.compressedBytes.reset(); }), ToolError::Payload},
      {"gzip compressed 0", gzip(0, 0), ToolError::Payload},
      {"gzip encoded from decoded size",
       with(gzip(100, 200), [](Payload& p) { p.encodedBytes = base::base64_encoded_size(200); }),
       ToolError::Payload},
      {"decoded 128 MiB", plain("a", 134'217'728 / 4 * 3), ToolError::Accepted},
      {"decoded above 128 MiB", gzip(200'000, 134'217'729), ToolError::Payload},
      {"compressed above 128 MiB", gzip(134'217'729, 1), ToolError::Payload},
      {"encoded above 128 MiB", plain("a", 134'217'728 / 4 * 3 + 1), ToolError::Payload},
      {"bad digest", with(plain("a"), [](Payload& p) { p.sha256[3] = 'A'; }), ToolError::Payload},
  };
  for (const Case& c : cases) EXPECT_EQ(check({c.payload}), c.want) << c.what;
}

TEST_F(ManifestCheckTest, RunningDecodedTotal) {
  std::vector<Payload> payloads;
  for (int i = 0; i < 4; ++i) {
    // 134,218 is the smallest compressed size that allows 128 MiB at 1000 times: 134,217 would
    // reach only 134,217,000. Each payload is thus valid alone and only the sum is tested.
    Payload p = gzip(134'218, 134'217'728);
    p.name = "p" + std::to_string(i);
    payloads.push_back(p);
  }
  EXPECT_EQ(check(payloads), ToolError::Accepted);  // exactly 512 MiB
  // A single decoded byte takes the sum past 512 MiB, which shows that the limit is inclusive.
  Payload one_more = gzip(1, 1);
  one_more.name = "last";
  payloads.push_back(one_more);
  EXPECT_EQ(check(payloads), ToolError::Payload);
}

}  // namespace
}  // namespace orlix::tool
