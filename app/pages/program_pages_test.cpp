/*
 * Checks the built page table against the page sources, and the tray icon file against the default
 * window icon. The page tests work on a table that pages() decompresses afresh, so they share no
 * state and can run in any order; the failure test calls decompress_pages() directly with altered
 * rows. Small readers based on regular expressions pull references and declarations out of the
 * page text, and the tests compare these with the table itself or with expected values written out
 * here. A change to the page set, a token value or a token count therefore needs a matching change
 * below.
 */
#include "app/pages/program_pages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/context/default_window_icon.hpp"
#include "core/tool/viewer_texts.hpp"
#include "core/url/url.hpp"
#include "framework/context/png_image.hpp"

namespace orlix::app {
namespace {

// Binary mode keeps line endings and font bytes as they are on disk, so the result can be compared
// byte for byte. A file that cannot be opened fails the test without stopping it, and an empty
// string comes back.
std::string source_of(std::string_view path) {
  std::ifstream in(std::string(ORLIX_PAGES_WEB_DIR) + "/" + std::string(path), std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The length is passed explicitly, so zero bytes inside a font do not cut the copy short.
std::string text_of(const fw::ServedPage& page) {
  return {reinterpret_cast<const char*>(page.bytes.data()), page.bytes.size()};
}

// When decompression fails, the message is recorded and an empty table returned, because an ASSERT
// cannot be used in a function that returns a value.
fw::EmbeddedPages pages() {
  auto table = program_pages();
  EXPECT_TRUE(table) << table.error().message;
  return table ? *table : fw::EmbeddedPages();
}

struct Row {
  std::string path;
  std::string mime_type;
};

// The page set, each with the type it must be served with.
std::vector<Row> expected_rows() {
  // The rows must add up to kProgramPageCount: 13 listed here, 6 token sheets, 5 licences and 20
  // font files make 44.
  std::vector<Row> rows = {
      {"blank.html", "text/html"},
      {"wait.html", "text/html"},
      {"wait.js", "text/javascript"},
      {"update.html", "text/html"},
      {"update.js", "text/javascript"},
      {"settings.html", "text/html"},
      {"settings.js", "text/javascript"},
      {"bridge.js", "text/javascript"},
      {"mark.js", "text/javascript"},
      {"shell.css", "text/css"},
      {"tool-error.html", "text/html"},
      {"tool-lockdown.js", "text/javascript"},
      {"vendor/fonts/fonts-local.css", "text/css"},
  };
  for (const char* sheet : {"colors", "typography", "geometry", "elevation", "data", "base"})
    rows.push_back({std::string("vendor/tokens/") + sheet + ".css", "text/css"});
  // These names hold no dot, which is what makes own_mime_type() give them the plain text type.
  for (const char* licence : {"geist", "geist-mono", "stix-two-math", "stix-two-text", "orlix-math-overlay"})
    rows.push_back({std::string("vendor/fonts/licenses/") + licence + "-LICENSE", "text/plain; charset=utf-8"});
  // Five family and weight pairs, times two subsets, times two formats, give the 20 font files.
  const std::vector<std::pair<std::string, std::vector<std::string>>> families = {
      {"geist", {"400", "500", "600"}}, {"geist-mono", {"400", "500"}}};
  for (const auto& [family, weights] : families)
    for (const auto& weight : weights)
      for (const char* subset : {"latin", "latin-ext"}) {
        // For geist, latin and 400 this gives "vendor/fonts/files/geist-latin-400-normal", to
        // which each format adds its extension.
        const std::string face = "vendor/fonts/files/" + family + "-" + subset + "-" + weight + "-normal";
        rows.push_back({face + ".woff2", "font/woff2"});
        rows.push_back({face + ".woff", "font/woff"});
      }
  return rows;
}

TEST(ProgramPages, EachPageDecompressesToItsSourceAndIsServedWithItsType) {
  const auto table = pages();
  const auto rows = expected_rows();
  // The listed paths are distinct, so with both counts at 44 and each row served below, the table
  // has no room for a page missing from the list.
  ASSERT_EQ(rows.size(), kProgramPageCount);
  ASSERT_EQ(table.size(), kProgramPageCount);
  for (const Row& row : rows) {
    auto served = table.serve("/" + row.path);
    ASSERT_TRUE(served.has_value()) << row.path;
    EXPECT_EQ(served->mime_type, row.mime_type) << row.path;
    // Comparing inside EXPECT_TRUE makes a mismatch print the path instead of two whole files,
    // which may be binary fonts.
    EXPECT_TRUE(text_of(*served) == source_of(row.path)) << row.path << " differs from its source";
  }
}

TEST(ProgramPages, OnlyAnExactPathAnswersAndThereIsNoIndexPage) {
  const auto table = pages();
  // Several of these would reach a real page if the lookup folded case, dropped a trailing slash
  // or resolved dot segments: "/vendor/../shell.css" would become "/shell.css". Each must find
  // nothing.
  for (std::string_view path :
       {"/", "", "/index.html", "/blank", "/BLANK.HTML", "/blank.html/", "//blank.html", "/unknown.html",
        "/vendor/tokens/", "/vendor/fonts/files", "/../blank.html", "/vendor/../shell.css",
        "/vendor/fonts/files/../../../blank.html", "/./blank.html", "/TOOL-ERROR.HTML", "/tool-lockdown.js/"})
    EXPECT_FALSE(table.serve(path).has_value()) << path;
}

TEST(ProgramPages, TheToolViewerFilesAreTheViewersOwnCompiledInTexts) {
  const auto table = pages();
  // find() takes the path as stored, without the leading slash that serve() expects.
  EXPECT_EQ(table.find("tool-error.html")->bytes.as_text(), tool::kToolErrorPage);
  EXPECT_EQ(table.find("tool-lockdown.js")->bytes.as_text(), tool::kToolLockdownScript);
}

TEST(ProgramPages, APageThatDoesNotDecompressToItsStoredSizeFailsTheTable) {
  const auto real = compressed_program_pages();
  ASSERT_FALSE(real.empty());
  const CompressedPage page = real.front();
  // Without its last byte the stream is incomplete, so the decoder reports no success even though
  // the stored size is right. The vector must outlive the rows below, which only view it.
  const std::vector<std::uint8_t> cut(page.brotli.begin(), page.brotli.end() - 1);
  // One row for each way to fail. With size + 1 the decoder succeeds but its count is one short of
  // the stored size; with size - 1 the output buffer is too small; the cut stream ends early.
  const CompressedPage broken[] = {
      {page.path, page.brotli, page.size + 1},
      {page.path, page.brotli, page.size - 1},
      {page.path, cut, page.size},
  };
  // Each row is a table of its own, so an error can only come from that row.
  for (const CompressedPage& row : broken) {
    auto table = decompress_pages(std::span(&row, 1));
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().message,
              "The embedded page \"/" + std::string(page.path) + "\" does not decompress to its stored size.");
  }
  // The unaltered page passes, which shows that the failures above come from the alterations.
  EXPECT_TRUE(decompress_pages(std::span(&page, 1)));
}

// Every reference a page makes, as written.
std::vector<std::string> references_in(const std::string& path, const std::string& text) {
  // Each pattern has exactly one capturing group, the reference itself, because the loop below
  // reads group 1 whichever pattern matched. A new pattern must keep to that.
  std::vector<std::regex> patterns;
  if (path.ends_with(".html")) patterns.emplace_back(R"re(\b(?:href|src)\s*=\s*"([^"]*)")re");
  if (path.ends_with(".css")) {
    patterns.emplace_back(R"re(@import\s+"([^"]*)")re");
    // Quotes around the address are optional and left out of the capture: url("a.woff2") and
    // url(a.woff2) both give a.woff2.
    patterns.emplace_back(R"re(\burl\(\s*["']?([^"')]*?)["']?\s*\))re");
  }
  if (path.ends_with(".js")) {
    // Excluding semicolons keeps a match inside one statement, while an import list may still run
    // over several lines. The next two patterns take imports without a "from" and dynamic imports.
    patterns.emplace_back(R"re(\b(?:import|export)\s[^;]*?\bfrom\s*"([^"]*)")re");
    patterns.emplace_back(R"re(\bimport\s*"([^"]*)")re");
    patterns.emplace_back(R"re(\bimport\s*\(\s*"([^"]*)"\s*\))re");
  }
  std::vector<std::string> found;
  for (const auto& pattern : patterns)
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
      found.push_back((*it)[1]);
  return found;
}

TEST(ProgramPages, EveryReferenceResolvesToAPageAndEveryStyleScriptAndFontIsReferenced) {
  const auto table = pages();
  std::set<std::string> referenced;
  for (const auto& page : table.pages()) {
    const std::string text(page.bytes.as_text());
    // The base includes the page's own path, so a relative reference resolves from that page's
    // folder: "./files/x.woff2" in vendor/fonts/fonts-local.css becomes
    // "/vendor/fonts/files/x.woff2".
    const std::string base = "app://pages.invalid/" + page.path;
    for (const std::string& reference : references_in(page.path, text)) {
      auto target = url::Url::parse(reference, base);
      ASSERT_TRUE(target) << page.path << " refers to " << reference;
      // A reference to another site or a data address brings its own scheme or host and fails
      // here, so the pages can depend only on each other.
      EXPECT_EQ(target->scheme(), "app") << page.path << ": " << reference;
      EXPECT_EQ(target->hostname(), "pages.invalid") << page.path << ": " << reference;
      // A bare fragment resolves to the path of the page holding it. Skipping the rest keeps it
      // from counting as a reference to that page.
      if (reference.starts_with("#")) {  // a place in the page itself
        EXPECT_NE(text.find("id=\"" + reference.substr(1) + "\""), std::string::npos) << page.path << ": " << reference;
        continue;
      }
      const std::string served = target->pathname();
      EXPECT_TRUE(table.serve(served).has_value()) << page.path << " refers to " << reference;
      // The leading slash is dropped so that the entry matches page.path in the loop below.
      referenced.insert(served.substr(1));
    }
  }
  for (const auto& page : table.pages()) {
    // The tool viewer injects its lock-down script itself; no page loads it.
    const bool entry_point =
        page.path.ends_with(".html") || page.path.ends_with("-LICENSE") || page.path == "tool-lockdown.js";
    // Entry points are exempt since they are opened or read directly; a style sheet, script or
    // font that nothing refers to would be dead weight in the program.
    if (!entry_point) {
      EXPECT_TRUE(referenced.contains(page.path)) << page.path << " is referenced by no page";
    }
  }
}

TEST(ProgramPages, TheShellPagesAreEnglishUtf8DocumentsWithTheStyleSheetAndModuleScripts) {
  const auto table = pages();
  // Each page with the module script it must load; an empty name means the page must have no
  // script at all.
  const std::map<std::string, std::string> scripts = {
      {"blank.html", ""}, {"wait.html", "./wait.js"}, {"update.html", "./update.js"}, {"settings.html", "./settings.js"}};
  for (const auto& [path, script] : scripts) {
    const std::string html(table.find(path)->bytes.as_text());
    // These are plain text searches, so attribute order, spacing and quotes in the pages must
    // match exactly.
    EXPECT_NE(html.find(R"(<html lang="en">)"), std::string::npos) << path;
    EXPECT_NE(html.find(R"(<meta charset="utf-8">)"), std::string::npos) << path;
    EXPECT_NE(html.find(R"(<link rel="stylesheet" href="./shell.css">)"), std::string::npos) << path;
    if (script.empty()) {
      EXPECT_EQ(html.find("<script"), std::string::npos) << path;
    } else {
      EXPECT_NE(html.find(R"(<script type="module" src=")" + script + "\"></script>"), std::string::npos) << path;
      // Dropping "./" turns the reference into a table path: "./wait.js" becomes "wait.js".
      const std::string js(table.find(script.substr(2))->bytes.as_text());
      EXPECT_NE(js.find("from \"./bridge.js\""), std::string::npos) << script;
    }
  }
}

// The declarations of a style sheet, comments removed: (property, value).
std::vector<std::pair<std::string, std::string>> declarations(std::string css) {
  // Comments go first so that a declaration inside one is not counted. The pattern uses [\s\S]
  // because a dot does not match a line break.
  css = std::regex_replace(css, std::regex(R"(/\*[\s\S]*?\*/)"), "");
  std::vector<std::pair<std::string, std::string>> out;
  // A value must run to a semicolon or closing brace without meeting an opening one. In "a:hover {
  // color: red; }" the selector therefore does not match, and the result is ("color", "red").
  // Repeats are kept, in source order.
  const std::regex declaration(R"re(([-A-Za-z0-9]+)\s*:\s*([^;{}]+?)\s*(?:;|\}))re");
  for (std::sregex_iterator it(css.begin(), css.end(), declaration), end; it != end; ++it)
    out.emplace_back((*it)[1], (*it)[2]);
  return out;
}

bool has_colour_literal(const std::string& value) {
  static const std::regex hex(R"(#[0-9A-Fa-f]{3,8}\b)");
  static const std::regex function(R"(\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\s*\()", std::regex::icase);
  // The pieces join into one pattern, so each later line starts with its own bar. A hyphen counts
  // as a word boundary, so a token name containing one of these words, such as var(--red), is
  // reported too.
  static const std::regex named(
      R"(\b(?:transparent|black|white|silver|gr[ae]y|red|maroon|purple|fuchsia|magenta|green|lime|olive|yellow)"
      R"(|navy|blue|teal|aqua|cyan|orange|pink|brown|gold|violet|indigo|crimson|coral|salmon|tomato|khaki)"
      R"(|beige|ivory|linen|snow|azure|lavender|plum|orchid|tan|wheat|chocolate|sienna|peru|turquoise)"
      R"(|aquamarine|chartreuse|darkgr[ae]y|lightgr[ae]y|dimgr[ae]y|whitesmoke|gainsboro|canvas|canvastext)\b)",
      std::regex::icase);
  return std::regex_search(value, hex) || std::regex_search(value, function) || std::regex_search(value, named);
}

TEST(ProgramPages, TheStyleSheetsTakeEveryColourFromTheTokens) {
  ASSERT_TRUE(has_colour_literal("#FFF"));  // the check itself sees what it must
  ASSERT_TRUE(has_colour_literal("1px solid rgb(0 0 0)"));
  ASSERT_TRUE(has_colour_literal("White"));
  ASSERT_FALSE(has_colour_literal("var(--border-strong)"));
  const auto table = pages();
  for (const char* path : {"shell.css", "vendor/tokens/base.css"}) {
    const auto found = declarations(std::string(table.find(path)->bytes.as_text()));
    // Guards against a parse that finds almost nothing, which would let the loop below pass
    // without checking anything.
    ASSERT_GT(found.size(), 10u) << path;
    for (const auto& [property, value] : found)
      EXPECT_FALSE(has_colour_literal(value)) << path << ": " << property << ": " << value;
  }
}

TEST(ProgramPages, TheTokensThePagesUseAreDeclaredWithTheirValuesAndNoOthersAreUsed) {
  const std::map<std::string, std::string> tokens = {
      {"--paper", "#FFFFFF"},
      {"--app-bg", "#F4F5F7"},
      {"--ink", "#111418"},
      {"--muted", "#5B6470"},
      {"--border", "#D8DCE2"},
      {"--border-strong", "#B9C0CA"},
      {"--accent", "#46689F"},
      {"--accent-hover", "#3B5A8B"},
      {"--text-on-accent", "#FFFFFF"},
      {"--surface-hover", "#ECEEF1"},
      {"--surface-sunken", "#ECEEF1"},
      {"--surface-active", "#E2E5EA"},
      {"--surface-selected", "#DFE7F3"},
      {"--font-ui", R"("Geist", "Geist Sans", system-ui, "Segoe UI", "Orlix Emoji", sans-serif)"},
      {"--font-mono", R"("Geist Mono", ui-monospace, "SF Mono", Menlo, "Orlix Emoji", monospace)"},
      {"--size-label", "10px"},
      {"--size-body", "11px"},
      {"--size-emphasis", "12px"},
      {"--size-mono", "12px"},
      {"--size-doc-title", "17px"},
      {"--lh-ui", "1.25"},
      {"--weight-regular", "400"},
      {"--weight-medium", "500"},
      {"--weight-semibold", "600"},
      {"--track-caps", "0.06em"},
      {"--space-1", "4px"},
      {"--space-2", "8px"},
      {"--space-3", "12px"},
      {"--space-4", "16px"},
      {"--space-5", "20px"},
      {"--space-8", "32px"},
      {"--radius", "2px"},
      {"--border-w", "1px"},
      {"--border-w-accent", "2px"},
      {"--control-h", "28px"},
      {"--control-pad-x", "10px"},
  };
  const auto table = pages();
  // The first declaration of each token is the light set on the root.
  std::map<std::string, std::string> declared;
  // emplace() keeps the first value it sees for a name, so the order of the sheets, and of the
  // rules within them, decides which value is compared. The later dark values do not replace the
  // light ones.
  for (const char* sheet : {"colors", "typography", "geometry", "elevation", "data", "base"}) {
    const auto* page = table.find(std::string("vendor/tokens/") + sheet + ".css");
    ASSERT_NE(page, nullptr) << sheet;
    for (const auto& [property, value] : declarations(std::string(page->bytes.as_text())))
      if (property.starts_with("--")) declared.emplace(property, value);
  }
  // Indexing adds an empty value for an undeclared token, so a missing one shows up as a mismatch
  // under its name.
  for (const auto& [token, value] : tokens) EXPECT_EQ(declared[token], value) << token;
  for (const char* path : {"shell.css", "vendor/tokens/base.css"}) {
    const std::string css(table.find(path)->bytes.as_text());
    // Only the name is captured, so var(--radius, 2px) gives "--radius". A token newly used in
    // either sheet needs a row in the map above.
    const std::regex use(R"(var\(\s*(--[-A-Za-z0-9]+))");
    for (std::sregex_iterator it(css.begin(), css.end(), use), end; it != end; ++it)
      EXPECT_TRUE(tokens.contains((*it)[1])) << path << " uses " << (*it)[1];
  }
}

// Most tokens serve the web application; each sheet still declares its
// whole set, and the dark screen set only gives other values to names the
// light set has.
TEST(ProgramPages, EachTokenSheetDeclaresItsWholeSet) {
  // These count declarations, not distinct names, so a colour given in both the light and the dark
  // set counts twice. The base sheet uses tokens but declares none.
  const std::map<std::string, std::size_t> counts = {
      {"colors", 158}, {"typography", 49}, {"geometry", 97}, {"elevation", 7}, {"data", 18}, {"base", 0},
  };
  const auto table = pages();
  for (const auto& [sheet, count] : counts) {
    const std::string css(table.find("vendor/tokens/" + sheet + ".css")->bytes.as_text());
    std::size_t tokens = 0;
    for (const auto& [property, value] : declarations(css)) tokens += property.starts_with("--") ? 1 : 0;
    EXPECT_EQ(tokens, count) << sheet;
  }
  const std::string colors(table.find("vendor/tokens/colors.css")->bytes.as_text());
  // The dark selector splits the sheet in two, so the whole light set must stand before it.
  const std::size_t dark = colors.find(R"(:root[data-appearance="dark"])");
  ASSERT_NE(dark, std::string::npos);
  std::set<std::string> light;
  // insert() reports false for a name already present, so declaring a property twice within one
  // set fails.
  for (const auto& [property, value] : declarations(colors.substr(0, dark)))
    EXPECT_TRUE(light.insert(property).second) << property;
  std::set<std::string> redefined;
  for (const auto& [property, value] : declarations(colors.substr(dark))) {
    EXPECT_TRUE(light.contains(property)) << property;
    EXPECT_TRUE(redefined.insert(property).second) << property;
  }
  // Neither set has repeats, so their sizes must add up to the 158 token declarations counted
  // above; an ordinary property among them would push the sum over.
  EXPECT_EQ(light.size() + redefined.size(), 158u);
}

TEST(ProgramResources, TheTrayIconBesideTheProgramIsTheDefaultWindowIcon) {
  auto icon = fw::read_png_file(ORLIX_TRAY_ICON_FILE);
  ASSERT_TRUE(icon) << icon.error().message;
  EXPECT_EQ(icon->width(), 16u);
  EXPECT_EQ(icon->height(), 16u);
  // The icon tool encodes these same pixels, so reading the file back must give an equal image. A
  // stale file or a lossy round trip fails here.
  EXPECT_EQ(*icon, default_window_icon());
}

}  // namespace
}  // namespace orlix::app
