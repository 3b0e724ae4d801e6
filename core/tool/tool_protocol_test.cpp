/*
 * Checks the viewer's addresses, its request handler, its navigation gate and the fixed texts it
 * shows. Requests and navigations run from tables: each request is answered on its own, while
 * navigations come in sequences because the gate's answer depends on what came before. The last
 * two tests cover the error page and the lockdown script, looking at escaping, filled slots and
 * line ends.
 */
#include "core/tool/tool_protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tool/viewer_texts.hpp"

namespace orlix::tool {
namespace {

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

TEST(ToolAddresses, TheOriginIsThePrivateSchemeFormAndThePageSitsUnderIt) {
  const ToolAddresses at = make_tool_addresses(kId);
  EXPECT_EQ(at.scheme, "orlix-tool-0123456789abcdef0123456789abcdef");
  EXPECT_EQ(at.origin, "orlix-tool-0123456789abcdef0123456789abcdef://localhost");
  EXPECT_EQ(at.page, at.origin + "/tool.html");
  EXPECT_EQ(at.scheme_form, at.origin);
}

TEST(ToolProtocol, OnlyTheExactPageRequestOfTheViewerIsServedAndEveryAnswerCarriesTheSameHeaders) {
  const ToolAddresses at = make_tool_addresses(kId);
  const ToolProtocolState state{.scheme_form = at.scheme_form,
                                .page = std::make_shared<const std::string>("<p>tool</p>")};
  struct Case {
    std::string label;
    std::string method;
    std::string uri;
    int status;
  };
  // One row is served, and the others each change one thing about it: a query, a fragment, the
  // path, letter case, the method, the web view's label or the instance id in the origin.
  const Case cases[] = {
      {"isolated-tool", "GET", at.page, 200},
      {"isolated-tool", "GET", at.page + "?x=1", 403},
      {"isolated-tool", "GET", at.page + "#top", 403},
      {"isolated-tool", "GET", at.origin + "/favicon.ico", 403},
      {"isolated-tool", "GET", at.origin + "/TOOL.html", 403},
      {"isolated-tool", "GET", at.origin + "/tool.html/", 403},
      {"isolated-tool", "POST", at.page, 403},
      {"isolated-tool", "HEAD", at.page, 403},
      {"isolated-tool", "get", at.page, 403},
      {"main", "GET", at.page, 403},
      {"isolated-tool", "GET", make_tool_addresses("ffffffffffffffffffffffffffffffff").page, 403},
  };
  for (const Case& c : cases) {
    const ToolProtocolResponse reply = serve_tool_protocol(state, c.label, c.method, c.uri);
    EXPECT_EQ(reply.status, c.status) << c.label << " " << c.method << " " << c.uri;
    const bool page = c.status == 200;
    EXPECT_EQ(reply.body, page ? "<p>tool</p>" : std::string(kResourceRefused)) << c.uri;
    // Vectors compare element by element, so this fixes the order of the headers as well as their
    // values, for refusals too.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", page ? "text/html; charset=utf-8" : "text/plain; charset=utf-8"},
        {"Content-Security-Policy", std::string(kToolContentSecurityPolicy)},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
        {"Referrer-Policy", "no-referrer"},
    };
    EXPECT_EQ(reply.headers, headers) << c.uri;
  }
}

TEST(ToolNavigationGate, AdmitsBlankOnlyFirstAndThenOneNavigationWhichMustBeThePage) {
  const ToolAddresses at = make_tool_addresses(kId);
  struct Step {
    std::string url;
    bool admitted;
  };
  // In the third run the second about:blank is refused but does not use up the page navigation. In
  // the fourth, a foreign address does use it up, so the page itself is refused afterwards.
  // "ABOUT:BLANK" is not the blank page to the gate and counts as such a foreign address.
  const std::vector<std::vector<Step>> runs = {
      {{"about:blank", true}, {at.page, true}, {at.page, false}, {"about:blank", false}},
      {{at.page, true}, {"about:blank", false}},
      {{"about:blank", true}, {"about:blank", false}, {at.page, true}},
      {{"https://example.com/", false}, {at.page, false}},
      {{"about:blank", true}, {at.page + "?q", false}, {at.page, false}},
      {{at.page + "#f", false}, {at.page, false}},
      {{at.page + "/", false}, {at.page, false}},
      {{"ABOUT:BLANK", false}, {at.page, false}},
  };
  for (const auto& run : runs) {
    // A new gate for each run, since a used one never returns to its first state.
    ToolNavigationGate gate(at.origin);
    for (const Step& step : run) EXPECT_EQ(gate.check_tool_navigation(step.url), step.admitted) << step.url;
  }
}

TEST(ToolErrorPage, EscapesAmpersandFirstAndFillsEverySlot) {
  // Replacing "<" before "&" would turn it into "&amp;lt;". Quotes stay as they are.
  EXPECT_EQ(escape_tool_error_message("a & <b> \"q\" 'r'"), "a &amp; &lt;b&gt; \"q\" 'r'");
  // Text that already looks like an entity is escaped again, so the reader sees it literally.
  EXPECT_EQ(escape_tool_error_message("&lt;"), "&amp;lt;");
  const std::string page = render_tool_error_page("This is not a Orlix tool file.");
  EXPECT_NE(page.find("<p role=\"alert\">This is not a Orlix tool file.</p>"), std::string::npos);
  // No placeholder may be left in the finished page.
  EXPECT_EQ(page.find(kToolErrorSlot), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</html>\r\n"));
  // The first newline is also the last character, so the whole page is one line ending in CR LF.
  EXPECT_EQ(page.find('\n'), page.size() - 1);
}

TEST(ToolLockdownScript, UsesCrLfLineEndsThroughout) {
  const std::string_view script = kToolLockdownScript;
  for (std::size_t at = script.find('\n'); at != std::string_view::npos; at = script.find('\n', at + 1)) {
    // Stops the test when the script begins with a newline, where at - 1 would wrap around and
    // index outside the text.
    ASSERT_GT(at, 0u);
    EXPECT_EQ(script[at - 1], '\r') << "line end at " << at;
  }
  // The script must carry the same print notice as the constant, so the two cannot drift apart.
  EXPECT_NE(script.find(kToolPrintNotice), std::string_view::npos);
}

}  // namespace
}  // namespace orlix::tool
