/*
 * Helpers for tests that drive the program's main window: they build page markup with elements at
 * fixed positions, click those positions or run scripts through with_gtk, and check the outcome in
 * the server's request log or the program's inbox. The markup builders and the click helpers share
 * pixel coordinates, so a change to one side needs the same change to the other.
 */
#include "tests/gui/main_window_driving.hpp"

#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/gui/program_gui_support.hpp"

namespace orlix::testing_gui {
namespace {

// Distance between the tops of neighbouring rows. Buttons are 40px high, so row 2 covers y 100 to
// 140 and click_row() hits its middle at 120.
constexpr int kRowHeight = 50;

}  // namespace

std::function<bool(const testing::SeenRequest&)> request_to(std::string path) {
  // Compares with the path as logged, without its query, so a path containing '?' never matches.
  // The capture is a copy, so the predicate can outlive the argument.
  return [path](const testing::SeenRequest& r) { return r.path == path; };
}

std::function<bool(const Json&)> url_is(std::string url) {
  return [url](const Json& j) { return j["url"] == url; };
}

std::function<bool(const Json&)> url_starts_with(std::string prefix) {
  return [prefix](const Json& j) { return j["url"].get<std::string>().starts_with(prefix); };
}

std::string corner_link(const std::string& href, const std::string& attributes) {
  return R"(<a href=")" + href + R"(" )" + attributes +
         R"( style="position:fixed;left:0;top:0;width:300px;height:200px;display:block">link</a>)";
}

std::string row_button(int row, const std::string& on_click) {
  // on_click lands inside a double-quoted attribute, so scripts passed here need single quotes.
  return R"(<button style="position:fixed;left:0;top:)" + std::to_string(row * kRowHeight) +
         R"(px;width:300px;height:40px" onclick=")" + on_click + R"(">)" + std::to_string(row) + "</button>";
}

void run_script(ProgramRun& program, const std::string& script) {
  ASSERT_TRUE(program.with_gtk("main", [&](fw::gtk::GtkWebWindow& w) {
    // Evaluation is asynchronous and no callback is given, so neither the script's result nor its
    // errors are reported here.
    webkit_web_view_evaluate_javascript(w.web_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }));
}

void click_corner(ProgramRun& program) {
  ASSERT_TRUE(program.with_gtk("main", [](fw::gtk::GtkWebWindow& w) { click(w, 40, 40); }));
}

void click_row(ProgramRun& program, int row) {
  ASSERT_TRUE(program.with_gtk("main", [row](fw::gtk::GtkWebWindow& w) { click(w, 40, row * kRowHeight + 20); }));
}

bool still_the_web_application(ProgramRun& program, const testing::LoopbackServer& server,
                               const std::string& tag) {
  // The relative address resolves against the current page, so the request reaches this server
  // only while a page of its origin is loaded. Use a new tag for each call, since the log keeps
  // old requests and a repeated tag would match one of them.
  run_script(program, "fetch('/still-here?tag=" + tag + "')");
  return server
      .wait_for([&](const testing::SeenRequest& r) { return r.path == "/still-here" && r.query == "tag=" + tag; })
      .has_value();
}

std::vector<std::string> committed_urls(ProgramRun& program) {
  std::vector<std::string> out;
  for (const auto& load : program.inbox.all("committed"))
    if (load["label"] == "main") out.push_back(load["url"]);
  return out;
}

std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The socket was bound but never listened, and is closed by now, so connecting to this port is
  // expected to be refused.
  return ntohs(addr.sin_port);
}

}  // namespace orlix::testing_gui
