/*
 * Builds small tool pages, wraps each in a container and compares the inventory's verdict with the
 * expected one. A test varies the page, its payload descriptions or the manifest, and the
 * fixture's check() packs them, reads the container back and runs the inventory on the result.
 * Most cases change one thing in a page that is otherwise accepted, so the verdict can be put down
 * to that change. Limits are tried on both sides of the boundary, and the time budget is driven by
 * fake clocks instead of waiting. The block counter is also tested directly on parsed JSON.
 */
#include "core/tool/inventory.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/html/tokenizer.hpp"
#include "core/tool/json_prescan.hpp"
#include "core/tool/page_json.hpp"
#include "core/tool/page_sink.hpp"
#include "core/tool/testing/tool_fixtures.hpp"

namespace orlix::tool {
namespace {

using Json = nlohmann::ordered_json;
using testing::describe_payload;
using testing::make_manifest_json;
using testing::make_tool_page;
using testing::ToolPage;
using testing::ToolPageSpec;

std::string data_url(std::string_view media, std::string_view data) {
  return "data:" + std::string(media) + ";base64," + base::base64_encode(data);
}

// Changes the first match only. The assertion matters because a pattern that no longer occurs in
// the fixture page would leave the page unaltered, and the test would then judge something other
// than it claims to.
void replace_once(std::string& s, std::string_view from, std::string_view to) {
  const auto at = s.find(from);
  ORLIX_ASSERT(at != std::string::npos);
  s.replace(at, from.size(), to);
}

// Starts from the four fields that agree with the container and lets the caller edit them before
// the text is written. A JSON object holds one value per key, so the cases with a repeated key
// have to pass raw text instead.
std::string embedded_manifest(const std::function<void(Json&)>& change) {
  Json j = {{"kind", "vorna-standalone"},
            {"schemaVersion", std::string(testing::kSchemaVersion)},
            {"engineVersion", std::string(testing::kEngineVersion)},
            {"runnerVersion", std::string(testing::kRunnerVersion)}};
  change(j);
  return j.dump();
}

std::string nested_document(int depth) {
  // The document object is the first level.
  return "{\"schemaVersion\":\"0.1.0\",\"deep\":" + std::string(depth - 1, '[') +
         std::string(depth - 1, ']') + "}";
}

// The check overloads end in the one that takes a manifest. The shorter forms derive that manifest
// from the page at the time of the call, so a test may edit page.html or page.payloads first and
// have the edited descriptions used.
class InventoryTest : public ::testing::Test {
 protected:
  // The page in a container described by `manifest`, read and inventoried.
  static ToolError check(const ToolPage& page, const Json& manifest,
                         const InventoryOptions& options = {}) {
    const std::string bytes = testing::make_container(manifest.dump(), page.html);
    // The only compatibility row is copied from the manifest under test, runner digest included. A
    // manifest with a deliberately wrong digest therefore still gets through the container reader,
    // and the inventory is what has to notice it.
    const std::vector<Compatibility> rows = {Compatibility{
        .containerVersion = 1,
        .schemaVersion = manifest["schemaVersion"].get<std::string>(),
        .engineVersion = manifest["engineVersion"].get<std::string>(),
        .runnerVersion = manifest["runnerVersion"].get<std::string>(),
        .runnerBuildSha256 = manifest["runnerBuildSha256"].get<std::string>()}};
    const auto container = read_tool_container(bytes, rows);
    if (!container) {
      // A refusal by the container reader is recorded as a test failure as well as returned.
      // Otherwise its error could happen to equal the expected verdict and a case would pass
      // without the inventory having run.
      ADD_FAILURE() << "container refused: " << tool_error_name(container.error());
      return container.error();
    }
    return inventory_tool_html(*container, options);
  }
  static ToolError check(const ToolPage& page, const InventoryOptions& options = {}) {
    return check(page, make_manifest_json(page), options);
  }
  static ToolError check(const ToolPageSpec& spec) { return check(make_tool_page(spec)); }

  // A page whose extra resources are described by `extra` manifest entries.
  static ToolError check_with(ToolPageSpec spec, std::vector<Payload> extra) {
    ToolPage page = make_tool_page(spec);
    // Adds descriptions only and leaves the HTML as it is. The matching resource must already be
    // in the page through the head, the styles or the embedded manifest, or the case is meant to
    // be refused.
    for (Payload& p : extra) page.payloads.push_back(std::move(p));
    return check(page);
  }
};

TEST_F(InventoryTest, AcceptsAPageWithEveryKindOfResource) {
  const std::string png = "\x89PNG\r\n\x1a\n-image";
  const std::string font = "wOF2-font-bytes";
  ToolPageSpec spec{
      .payloads = {{.name = "engine/core.wasm", .data = std::string(70'000, 'w'), .gzip = true},
                   {.name = "a:b", .data = "plain bytes"}},
      .embedded_manifest = embedded_manifest([&](Json& j) {
        // The JSON library turns a braced list of pairs that each start with a string into an
        // object, so these nested braces are objects keyed by name. The cmap entry is bare Base64,
        // while the images, sources, reader and worker are data URLs.
        j["images"] = {{"logo", data_url("image/png", png)}};
        j["pdf"] = {{"sources", {{"main", data_url("application/pdf", "%PDF")}}},
                    {"reader", data_url("text/javascript", "reader")},
                    {"runtime",
                     {{"worker", data_url("text/javascript", "worker")},
                      {"resources", {{"cmap", base::base64_encode("cmap-data")}}}}}};
      }),
      .head = "<link rel=\"icon\" href=\"" + data_url("image/png", png) + "\">\n"
              "<style>@font-face{src:url(" + data_url("font/woff2", font) + ") format('woff2')}"
              "</style>\n<style>b{font:x}\n@font-face{src:url('" +
              data_url("application/x-font-ttf", font) + "')}</style>\n",
  };
  // The two payload scripts are described by make_tool_page, so these eight bring the table to
  // ten. The image and the icon hold the same bytes, as do the two fonts, yet each needs its own
  // entry. Font numbers run on from one style element to the next.
  const std::vector<Payload> described = {
      describe_payload("image:logo", png, false),
      describe_payload("pdf:source:main", "%PDF", false),
      describe_payload("pdf:reader", "reader", false),
      describe_payload("pdf:worker", "worker", false),
      describe_payload("pdf:resource:cmap", "cmap-data", false),
      describe_payload("favicon:0", png, false),
      describe_payload("font:0", font, false),
      describe_payload("font:1", font, false)};
  EXPECT_EQ(check_with(spec, described), ToolError::Accepted);

  // Every resource must be described: leaving out any one of them refuses.
  for (std::size_t skip = 0; skip < described.size(); ++skip) {
    // With one entry left out, nine descriptions face ten resources. Taking them out in turn shows
    // that no kind of resource goes unnoticed when the manifest is silent about it.
    std::vector<Payload> fewer = described;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(skip));
    EXPECT_EQ(check_with(spec, fewer), ToolError::Payload) << described[skip].name;
  }
}

TEST_F(InventoryTest, AcceptsTheMinimalPageAndPayloads) {
  EXPECT_EQ(check(ToolPageSpec{}), ToolError::Accepted);
  // Empty data is still a payload that must be found and matched. Compressed, it is a gzip member
  // with a header and trailer around no data; uncompressed, its script has no text at all.
  EXPECT_EQ(check(ToolPageSpec{.payloads = {{.name = "x", .data = "hello"},
                                            {.name = "y", .data = "", .gzip = true},
                                            {.name = "z", .data = "", .gzip = false}}}),
            ToolError::Accepted);
}

TEST_F(InventoryTest, PageMarkupRules) {
  struct Case {
    const char* what;
    std::string head;
    std::string body;
    ToolError want;
  };
  // The link relation must be exactly "icon": "shortcut icon" and "Icon" are passed over, so they
  // need neither a data URL nor a description. The NUL case gives its length of 10 because a plain
  // C string would end at the NUL. The literals after \x01 and \x90 are split because a hex escape
  // would otherwise take in the following b.
  const Case cases[] = {
      {"second module", "<script type=\"module\">x()</script>", "", ToolError::Payload},
      {"module with id", "<script type=\"module\" id=\"m\">x()</script>", "", ToolError::Payload},
      {"classic script", "<script>x()</script>", "", ToolError::Payload},
      {"text/javascript", "<script type=\"text/javascript\">x()</script>", "",
       ToolError::Payload},
      {"type case", "<script type=\"Module\">x()</script>", "", ToolError::Payload},
      {"json with another id", "<script type=\"application/json\" id=\"config\">{}</script>", "",
       ToolError::Payload},
      {"text/plain without id", "<script type=\"text/plain\">x</script>", "", ToolError::Payload},
      {"second document",
       "<script type=\"application/json\" id=\"vorna-document\">{}</script>", "",
       ToolError::Payload},
      {"stray script end tag", "", "</script>", ToolError::Payload},
      {"stray style end tag", "", "</style>", ToolError::Payload},
      {"same id twice", "", "<div id=\"a\"></div><p id=\"a\"></p>", ToolError::Payload},
      {"id of a script reused", "", "<div id=\"vorna-manifest\"></div>", ToolError::Payload},
      {"icon without href", "<link rel=\"icon\">", "", ToolError::Payload},
      {"icon not a data URL", "<link rel=\"icon\" href=\"/favicon.ico\">", "",
       ToolError::Payload},
      {"icon data URL without base64", "<link rel=\"icon\" href=\"data:image/png,x\">", "",
       ToolError::Payload},
      {"shortcut icon ignored", "<link rel=\"shortcut icon\" href=\"/favicon.ico\">", "",
       ToolError::Accepted},
      {"Icon ignored", "<link rel=\"Icon\">", "", ToolError::Accepted},
      {"NUL", "", std::string("<p>a\0b</p>", 10), ToolError::Payload},
      {"U+0001", "", "<p>a\x01" "b</p>", ToolError::Payload},
      {"U+FDD0", "", "<p>a\xEF\xB7\x90" "b</p>", ToolError::Payload},
      {"text as markup", "", "<p>a < b</p>", ToolError::Payload},
      {"duplicate attribute", "", "<div class=a class=b></div>", ToolError::Payload},
      {"bad character reference", "", "<p>&#x;</p>", ToolError::Payload},
      {"unclosed comment", "", "<!-- open", ToolError::Payload},
      {"unclosed payload script", "", "<script type=\"text/plain\" id=\"vorna-payload:q\">",
       ToolError::Payload},
      {"markup inside a style is text", "<style>p{x:'<p id=a><p id=a>'}</style>", "",
       ToolError::Accepted},
      {"ids and comments in ordinary markup", "", "<!-- c --><div id=a><span id=b>t</span></div>",
       ToolError::Accepted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(ToolPageSpec{.head = c.head, .body = c.body}), c.want) << c.what;
  }
}

TEST_F(InventoryTest, TokenLimitCountsEverythingButText) {
  // Measures the fixture page with the same sink and tokenizer types that the page format relies
  // on, so the boundary below follows the fixture if its markup changes. The whole page is fed at
  // once, as the token count does not depend on how it is cut.
  const auto tokens_of = [](const std::string& page) {
    ToolPageSink sink;
    html::Tokenizer tokenizer(sink);
    tokenizer.feed(page);
    tokenizer.finish();
    return sink.tokens;
  };
  const std::uint64_t base = tokens_of(make_tool_page().html);
  // Each "<i>" is three bytes and one token. The tags may stay open because the page is only
  // tokenized and no tree is built that would need them closed.
  const auto tags = [](std::uint64_t n) {
    std::string s;
    s.reserve(n * 3);
    for (std::uint64_t i = 0; i < n; ++i) s += "<i>";
    return s;
  };
  // The added tags bring the total to exactly kMaxToolPageTokens, which is still allowed; the next
  // line goes one over and is refused.
  EXPECT_EQ(check(ToolPageSpec{.body = tags(kMaxToolPageTokens - base)}), ToolError::Accepted);
  EXPECT_EQ(check(ToolPageSpec{.body = tags(kMaxToolPageTokens - base + 1)}), ToolError::Payload);
}

TEST_F(InventoryTest, ScriptContentIsNotMarkup) {
  // Tags inside the document's JSON text would clash if they were read as
  // markup; in script data they are plain text.
  const std::string document =
      R"({"schemaVersion":"0.1.0","note":"<b id=\"x\"></b><b id=\"x\"></b><!--"})";
  // The open "<!--" does not swallow the rest of the page either: in script data the next
  // </script> still ends the element, as long as no "<script" comes in between.
  EXPECT_EQ(check(ToolPageSpec{.document = document}), ToolError::Accepted);
}

TEST_F(InventoryTest, RunnerModuleWithASourceIsRefused) {
  // The digest covers the inline text; a source would run something else.
  ToolPage page = make_tool_page();
  // Establishes that the untouched page passes, so the refusal below can only come from the added
  // src attribute.
  ASSERT_EQ(check(page), ToolError::Accepted);
  replace_once(page.html, "<script type=\"module\">",
               "<script type=\"module\" src=\"data:text/javascript,alert(1)\">");
  EXPECT_EQ(check(page), ToolError::Payload);
}

TEST_F(InventoryTest, MissingSpecialScripts) {
  // Each copy keeps the script's text in place and changes only the attributes that give it its
  // role. A page without one of the three special scripts is answered with Payload, even when the
  // manifest or the document is the one that is gone.
  ToolPage page = make_tool_page();
  ToolPage no_module = page;
  replace_once(no_module.html, "<script type=\"module\">", "<script type=\"text/plain\" id=\"m\">");
  EXPECT_EQ(check(no_module), ToolError::Payload);

  ToolPage no_manifest = page;
  replace_once(no_manifest.html, "id=\"vorna-manifest\"", "id=\"vorna-payload:m\"");
  EXPECT_EQ(check(no_manifest), ToolError::Payload);

  ToolPage no_document = page;
  replace_once(no_document.html, "id=\"vorna-document\"", "id=\"vorna-payload:d\"");
  EXPECT_EQ(check(no_document), ToolError::Payload);
}

TEST_F(InventoryTest, LeadingByteOrderMarkIsAccepted) {
  ToolPage page = make_tool_page();
  page.html = "\xEF\xBB\xBF" + page.html;
  EXPECT_EQ(check(page), ToolError::Accepted);
}

TEST_F(InventoryTest, EmbeddedManifestAndDocumentMustAgree) {
  struct Case {
    const char* what;
    std::string manifest;
    std::string document;
    ToolError want;
  };
  // Text that cannot be parsed gives Json, and text that parses but disagrees or has the wrong
  // shape gives Manifest. When the manifest is broken and the document names another version, the
  // broken manifest decides. The number 1e999 is too large for a double. On depth, 127 levels
  // pass, 128 give Json and 129 already give JsonLimit.
  const Case cases[] = {
      {"kind", embedded_manifest([](Json& j) { j["kind"] = "vorna-tool"; }), "",
       ToolError::Manifest},
      {"schema", embedded_manifest([](Json& j) { j["schemaVersion"] = "0.2.0"; }), "",
       ToolError::Manifest},
      {"engine", embedded_manifest([](Json& j) { j["engineVersion"] = "other"; }), "",
       ToolError::Manifest},
      {"runner missing", embedded_manifest([](Json& j) { j.erase("runnerVersion"); }), "",
       ToolError::Manifest},
      {"runner a number", embedded_manifest([](Json& j) { j["runnerVersion"] = 1; }), "",
       ToolError::Manifest},
      {"manifest an array", "[1]", "", ToolError::Manifest},
      {"document schema", "", R"({"schemaVersion":"0.1.1"})", ToolError::Manifest},
      {"document schema missing", "", R"({"blocks":[]})", ToolError::Manifest},
      {"repeated key in manifest",
       R"({"kind":"vorna-standalone","kind":"vorna-standalone"})", "", ToolError::Json},
      {"repeated key in document", "", R"({"schemaVersion":"0.1.0","schemaVersion":"0.1.0"})",
       ToolError::Json},
      {"trailing text", "", R"({"schemaVersion":"0.1.0"} x)", ToolError::Json},
      {"not finite", "", R"({"schemaVersion":"0.1.0","n":1e999})", ToolError::Json},
      {"manifest JSON fault before document disagreement", "{", R"({"schemaVersion":"9"})",
       ToolError::Json},
      {"127 levels", "", nested_document(127), ToolError::Accepted},
      {"128 levels", "", nested_document(128), ToolError::Json},
      {"129 levels", "", nested_document(129), ToolError::JsonLimit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(ToolPageSpec{.embedded_manifest = c.manifest, .document = c.document}), c.want)
        << c.what;
  }
}

TEST_F(InventoryTest, SharedValueBudget) {
  const std::string manifest = embedded_manifest([](Json&) {});
  // Counted with the scanner itself, so the sum below stays right if the embedded manifest gains a
  // field.
  const std::uint64_t manifest_values = *prescan_tool_json(manifest, 128, 10'000, 1'000);
  // {"schemaVersion":"0.1.0","v":[0,...]} is 5 values plus the zeros.
  const auto document = [](std::uint64_t zeros) {
    std::string d = R"({"schemaVersion":"0.1.0","v":[)";
    for (std::uint64_t i = 0; i < zeros; ++i) d += i == 0 ? "0" : ",0";
    return d + "]}";
  };
  // Keys count as values: the document's five are the object, two keys, the string and the array.
  // By the same rule the manifest's object with four keys and four strings is nine, which leaves
  // 2,000,000 - 9 - 5 = 1,999,986 zeros. One more is refused although each text alone is under the
  // limit.
  const std::uint64_t fits = 2'000'000 - manifest_values - 5;
  EXPECT_EQ(check(ToolPageSpec{.embedded_manifest = manifest, .document = document(fits)}),
            ToolError::Accepted);
  EXPECT_EQ(check(ToolPageSpec{.embedded_manifest = manifest, .document = document(fits + 1)}),
            ToolError::JsonLimit);
}

TEST_F(InventoryTest, BlockLimit) {
  const auto blocks = [](std::uint64_t n) {
    std::string a = "[";
    for (std::uint64_t i = 0; i < n; ++i) a += i == 0 ? "0" : ",0";
    return a + "]";
  };
  // Counted over both texts and at any depth.
  const std::string manifest = embedded_manifest([&](Json& j) {
    // The 40,000 blocks sit inside an array element, not at the top level, so the test fails if
    // nested lists are skipped.
    j["sections"] = Json::array({Json::parse(R"({"blocks":)" + blocks(40'000) + "}")});
  });
  const auto document = [&](std::uint64_t n) {
    return R"({"schemaVersion":"0.1.0","blocks":)" + blocks(n) + "}";
  };
  // 40,000 and 60,000 make exactly kMaxToolBlocks. The values stay far below the shared value
  // budget, so the refusal one block later is Payload and not JsonLimit.
  EXPECT_EQ(check(ToolPageSpec{.embedded_manifest = manifest, .document = document(60'000)}),
            ToolError::Accepted);
  EXPECT_EQ(check(ToolPageSpec{.embedded_manifest = manifest, .document = document(60'001)}),
            ToolError::Payload);
}

TEST_F(InventoryTest, RunnerModuleDigestOverLineFeedForm) {
  const std::string lf = "export const a = 1;\nexport const b = 2;\n";
  const std::string crlf = "export const a = 1;\r\nexport const b = 2;\r\n";
  const std::string cr = "export const a = 1;\rexport const b = 2;\r";
  for (const std::string& module : {crlf, cr}) {
    ToolPage page = make_tool_page({.module = module});
    Json manifest = make_manifest_json(page);
    // The manifest is built first and its digest then replaced, so the expected value is the one
    // over the line feed form whatever line breaks the page holds. The second half sets the digest
    // of the raw module text, which must not match.
    manifest["runnerBuildSha256"] = base::to_hex(base::sha256(lf));
    EXPECT_EQ(check(page, manifest), ToolError::Accepted);
    manifest["runnerBuildSha256"] = base::to_hex(base::sha256(module));
    EXPECT_EQ(check(page, manifest), ToolError::Hash);
  }
}

TEST_F(InventoryTest, StyleDataUrlsMustBeFonts) {
  const std::string font = data_url("font/woff2", "font");
  struct Case {
    const char* what;
    std::string style;
    std::size_t fonts;  // manifest entries font:0.. to describe
    ToolError want;
  };
  // The scan looks for "data:" anywhere in the text, so even "metadata:" counts as a data URL and
  // is refused for not being a font. A URL has to be ended by a quote or a closing parenthesis in
  // these cases: one that runs to the end of the style is refused, and a tab stays part of it and
  // spoils the Base64.
  const Case cases[] = {
      {"font in url()", "a{src:url(" + font + ")}", 1, ToolError::Accepted},
      {"font in quotes", "a{src:url(\"" + font + "\")}", 1, ToolError::Accepted},
      {"application/font-", "a{src:url(" + data_url("application/font-woff", "font") + ")}", 1,
       ToolError::Accepted},
      {"two fonts", "a{src:url(" + font + ")} b{src:url('" + font + "')}", 2,
       ToolError::Accepted},
      {"metadata:", "a{content:'metadata:x'}", 0, ToolError::Payload},
      {"image data URL", "a{background:url(" + data_url("image/png", "p") + ")}", 0,
       ToolError::Payload},
      {"font without base64", "a{src:url(data:font/woff2,abc)}", 0, ToolError::Payload},
      {"font at the very end", "a{}" + font, 0, ToolError::Payload},
      {"tab does not end a URL", "a{src:url(" + font + "\t)}", 1, ToolError::Payload},
      {"no data URL at all", "a{color:red}", 0, ToolError::Accepted},
  };
  for (const Case& c : cases) {
    std::vector<Payload> fonts;
    for (std::size_t n = 0; n < c.fonts; ++n) {
      // The font cases all embed the same four bytes, so only the running number tells their
      // entries apart.
      fonts.push_back(describe_payload("font:" + std::to_string(n), "font", false));
    }
    EXPECT_EQ(check_with({.head = "<style>" + c.style + "</style>"}, fonts), c.want) << c.what;
  }
}

TEST_F(InventoryTest, ManifestResourceShapes) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::vector<Payload> extra;
    ToolError want;
  };
  // A pdf or runtime value that is not an object is ignored, while images, sources and resources
  // must be objects once present. "data" is one character shorter than the "data:" prefix and
  // tests the short end of that comparison. Entries under resources are taken whole as Base64, so
  // "AAAA" decodes to three zero bytes.
  const Case cases[] = {
      {"images not an object", [](Json& j) { j["images"] = Json::array(); }, {},
       ToolError::Payload},
      {"image not a data URL", [](Json& j) { j["images"] = {{"a", "https://x/a.png"}}; }, {},
       ToolError::Payload},
      {"image too short", [](Json& j) { j["images"] = {{"a", "data"}}; }, {}, ToolError::Payload},
      {"image null", [](Json& j) { j["images"] = nullptr; }, {}, ToolError::Payload},
      {"pdf not an object ignored", [](Json& j) { j["pdf"] = "none"; }, {}, ToolError::Accepted},
      {"runtime not an object ignored", [](Json& j) { j["pdf"] = {{"runtime", 5}}; }, {},
       ToolError::Accepted},
      {"pdf resources not an object",
       [](Json& j) { j["pdf"] = {{"runtime", {{"resources", Json::array()}}}}; }, {},
       ToolError::Payload},
      {"pdf resource not a string",
       [](Json& j) { j["pdf"] = {{"runtime", {{"resources", {{"a", 1}}}}}}; }, {},
       ToolError::Payload},
      {"pdf reader not a data URL", [](Json& j) { j["pdf"] = {{"reader", "reader.js"}}; }, {},
       ToolError::Payload},
      {"pdf sources not an object", [](Json& j) { j["pdf"] = {{"sources", "x"}}; }, {},
       ToolError::Payload},
      {"pdf resource kept whole",
       [](Json& j) { j["pdf"] = {{"runtime", {{"resources", {{"a", "AAAA"}}}}}}; },
       {describe_payload("pdf:resource:a", std::string(3, '\0'), false)}, ToolError::Accepted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_with({.embedded_manifest = embedded_manifest(c.change)}, c.extra), c.want)
        << c.what;
  }
}

TEST_F(InventoryTest, PayloadsMatchResourcesOneToOne) {
  const ToolPageSpec spec{.payloads = {{.name = "a", .data = "alpha"}, {.name = "b", .data = "b"}}};
  ToolPage page = make_tool_page(spec);

  ToolPage one_more = page;
  one_more.payloads.push_back(describe_payload("payload:c", "c", false));
  EXPECT_EQ(check(one_more), ToolError::Payload);

  ToolPage one_fewer = page;
  one_fewer.payloads.pop_back();
  EXPECT_EQ(check(one_fewer), ToolError::Payload);

  ToolPage renamed = page;
  // The counts still agree at two and two, so only a comparison by name can find that the script b
  // has no description.
  renamed.payloads[1].name = "payload:c";
  EXPECT_EQ(check(renamed), ToolError::Payload);

  ToolPage reordered = page;
  // Resources are looked up by name, so the order of the manifest's entries carries no meaning.
  std::swap(reordered.payloads[0], reordered.payloads[1]);
  EXPECT_EQ(check(reordered), ToolError::Accepted);

  ToolPage bad_digest = page;
  // The digest has the right length and digits but belongs to other bytes. A payload's wrong
  // digest is answered with Payload; the Hash verdict is for the runner module.
  bad_digest.payloads[1].sha256 = std::string(64, '0');
  EXPECT_EQ(check(bad_digest), ToolError::Payload);

  ToolPage empty_name = make_tool_page();
  replace_once(empty_name.html, "</head>",
               "<script type=\"text/plain\" id=\"vorna-payload:\"></script></head>");
  EXPECT_EQ(check(empty_name), ToolError::Payload);
}

TEST_F(InventoryTest, PayloadScriptWhiteSpace) {
  ToolPage page = make_tool_page({.payloads = {{.name = "a", .data = "some payload data"}}});
  const std::string text = testing::payload_text("some payload data", false);
  struct Case {
    const char* what;
    std::string wrapped;
    ToolError want;
  };
  // White space around the text is dropped, including U+3000 outside ASCII, and the description of
  // the bare text still fits. Inside the text it is refused even at offset 8, which lies between
  // two four-character Base64 groups.
  const Case cases[] = {
      {"spaces and line breaks", "\n  " + text + " \r\n\t", ToolError::Accepted},
      {"ideographic space", "\xE3\x80\x80" + text + "\xE3\x80\x80", ToolError::Accepted},
      {"line break inside", text.substr(0, 8) + "\n" + text.substr(8), ToolError::Payload},
      {"space inside", text.substr(0, 8) + " " + text.substr(8), ToolError::Payload},
  };
  for (const Case& c : cases) {
    ToolPage changed = page;
    // The angle brackets tie the match to the whole content of the element, so white space is
    // added at its very ends.
    replace_once(changed.html, ">" + text + "<", ">" + c.wrapped + "<");
    EXPECT_EQ(check(changed), c.want) << c.what;
  }
}

TEST_F(InventoryTest, GzipPayloadFaults) {
  const std::string data(50'000, 'g');
  ToolPage page = make_tool_page({.payloads = {{.name = "z", .data = data, .gzip = true}}});
  EXPECT_EQ(check(page), ToolError::Accepted);

  for (const int delta : {-1, +1}) {
    ToolPage sized = page;
    // The data is 50,000 bytes, so the manifest claims 49,999 and then 50,001. Both directions
    // matter: inflating must neither run past the stated size nor end short of it.
    sized.payloads[0].decodedBytes += delta;
    EXPECT_EQ(check(sized), ToolError::Payload) << delta;
  }

  // A byte behind the member: the Base64 text and sizes describe it honestly.
  ToolPage trailing = page;
  // Compressing the same data again has to give the very text that is in the page, or the
  // replacement below finds nothing and asserts.
  const std::string old_text = testing::payload_text(data, true);
  const std::string with_byte = testing::gzip_bytes(data) + "x";
  replace_once(trailing.html, old_text, base::base64_encode(with_byte));
  trailing.payloads[0].compressedBytes = with_byte.size();
  trailing.payloads[0].encodedBytes = base::base64_encoded_size(with_byte.size());
  EXPECT_EQ(check(trailing), ToolError::Payload);
}

// A clock that moves on by `step` ms every time it is read.
class SteppingClock final : public base::Clock {
 public:
  explicit SteppingClock(std::uint64_t step) : step_(step) {}
  std::int64_t wall_ms() const override { return 0; }
  // Returns the time after the step, so the first read is 1,000 plus one step and the check
  // numbered n sees n steps elapsed. The counters are mutable because the clock interface reads
  // through a const method.
  std::uint64_t awake_ms() const override {
    ++reads_;
    return now_ += step_;
  }
  void sleep_ms(std::uint64_t) override {}
  std::uint64_t reads() const { return reads_; }

 private:
  std::uint64_t step_;
  mutable std::uint64_t now_ = 1'000;
  mutable std::uint64_t reads_ = 0;
};

TEST_F(InventoryTest, ThirtySecondBudgetCountsEveryCheck) {
  // 40 pieces of page, one payload with a few inflate steps.
  const ToolPage page = make_tool_page({.payloads = {{.name = "z",
                                                      .data = std::string(100'000, 'z'),
                                                      .gzip = true}},
                                       .body = "<p>" + std::string(40 * 16'384, 'x') + "</p>"});
  // One check before each 16 KiB piece of the (ASCII) page, one before the
  // payload, and one before each 16 KiB inflate step of its 100,000 bytes.
  const std::uint64_t pieces = (page.html.size() + 16'383) / 16'384;
  // The inflate part is seven steps: six cover 98,304 bytes and the seventh the remaining 1,696.
  const std::uint64_t checks = pieces + 1 + (100'000 + 16'383) / 16'384;
  ASSERT_GT(pieces, 40U);
  // A piece is cut early if it would split a UTF-8 sequence, so the division above gives the
  // number of pieces only for an ASCII page.
  ASSERT_TRUE(std::all_of(page.html.begin(), page.html.end(), [](char c) { return (c & 0x80) == 0; }));
  SteppingClock counting(0);
  // With a step of 0 no time passes and the clock only counts. Acceptance is asserted first
  // because a refused page would stop early and leave too few reads.
  ASSERT_EQ(check(page, {.clock = &counting}), ToolError::Accepted);
  EXPECT_EQ(counting.reads(), 1 + checks);  // the first read notes the start

  // With 30 s spread evenly over the checks, the last one runs out.
  SteppingClock just_over(30'000 / checks + 1);
  EXPECT_EQ(check(page, {.clock = &just_over}), ToolError::Payload);
  // For the same 49 checks the step is 612 ms, and the last one sees 29,988 ms. The rounding keeps
  // the total at or below 29,999, so a check too many would be refused.
  SteppingClock just_under(29'999 / checks);
  EXPECT_EQ(check(page, {.clock = &just_under}), ToolError::Accepted);
}

TEST_F(InventoryTest, SuspendDoesNotSpendTheBudgetButCancelDoes) {
  const ToolPage page = make_tool_page();
  base::FakeClock clock(1'000, 5'000);
  clock.suspend(3'600'000);
  EXPECT_EQ(check(page, {.clock = &clock}), ToolError::Accepted);
  // The flag is set before the call, so the first check already finds the budget ended. The clock
  // is the one that was just accepted, which leaves the flag as the only difference.
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(check(page, {.clock = &clock, .cancel = &cancel}), ToolError::Payload);
}

TEST(CountToolBlocks, CountsArraysNamedBlocksAtAnyDepth) {
  struct Case {
    const char* json;
    std::uint64_t want;
  };
  // The elements of each such array are counted, and the search goes on inside them: in the fourth
  // case two outer and two inner elements make 4. A "blocks" that is an object or a string adds
  // nothing itself, though an object is still searched. The name is matched with its case.
  const Case cases[] = {
      {"[]", 0},
      {R"({"blocks":[1,2,3]})", 3},
      {R"({"blocks":{"blocks":[1]}})", 1},
      {R"({"blocks":[{"blocks":[1,2]},3]})", 4},
      {R"([{"blocks":[1]},{"x":{"blocks":[]}},{"blocks":"no"}])", 1},
      {R"({"Blocks":[1]})", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(count_tool_blocks(Json::parse(c.json)), c.want) << c.json;
}

}  // namespace
}  // namespace orlix::tool
