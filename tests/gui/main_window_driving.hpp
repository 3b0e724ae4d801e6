#pragma once
// What the main window's navigation tests share: matchers for loopback
// requests and inbox messages, a link or button over a known spot of the
// page, a script and a click played into the main web view, and the check
// that the window still holds the web application's own document.
//
// Usage:
//   server.add("/workspace", "text/html", page_with(corner_link(other.origin() + "/x")));
//   click_corner(program);
//   ASSERT_TRUE(program.inbox.wait_for("launched", url_is(other.origin() + "/x")));
//   EXPECT_TRUE(still_the_web_application(program, server, "after-click"));
//
// From the test thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/net/loopback_server.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {

std::function<bool(const testing::SeenRequest&)> request_to(std::string path);
std::function<bool(const Json&)> url_is(std::string url);
std::function<bool(const Json&)> url_starts_with(std::string prefix);

// A link filling the top left corner of the page, where click_corner clicks.
std::string corner_link(const std::string& href, const std::string& attributes = "");
// A button in row `row` (0 is the top) of a column at the page's left edge,
// running `on_click`; click_row clicks it.
std::string row_button(int row, const std::string& on_click);

void run_script(ProgramRun& program, const std::string& script);
void click_corner(ProgramRun& program);
void click_row(ProgramRun& program, int row);

// Whether the main window's document is still the web application's: only
// its own page can reach its server by a relative address (WebKit's error
// page would sit on the failed address).
bool still_the_web_application(ProgramRun& program, const testing::LoopbackServer& server,
                               const std::string& tag);

// Every address the main window committed, oldest first.
std::vector<std::string> committed_urls(ProgramRun& program);

// A loopback port that nothing listens on.
std::uint16_t closed_port();

}  // namespace orlix::testing_gui
