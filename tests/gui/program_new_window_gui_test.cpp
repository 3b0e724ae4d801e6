// Requests of the main window's page for a new window (a link with a target,
// window.open from a click) in the assembled program under Xvfb: each goes
// the way its navigation would, and the shell never opens a second window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/net/loopback_server.hpp"
#include "tests/gui/main_window_driving.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {
namespace {

using testing::LoopbackServer;

std::string open_call(const std::string& url) { return "window.open('" + url + "')"; }

TEST(ProgramNewWindowGui, ATargetedLinkAndAScriptsWindowOpenReachTheOpenerAndNothingElse) {
  LoopbackServer server;
  LoopbackServer other;  // another site
  const std::string linked = other.origin() + "/linked";
  const std::string scripted = other.origin() + "/scripted";
  const std::string nowhere = "orlix://auth/callback?code=1";
  server.add("/workspace", "text/html",
             R"(<!doctype html><body style="margin:0">)" + corner_link(linked, R"(target="_blank")") +
                 row_button(5, open_call(nowhere)) + row_button(6, open_call(scripted)) +
                 R"(<script>fetch("/ready");</script></body>)");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  ASSERT_TRUE(server.wait_for(request_to("/ready")));

  click_corner(program);
  ASSERT_TRUE(program.inbox.wait_for("launched", url_is(linked))) << Json(program.inbox.all("launched")).dump();
  // Denied: the request is heard and nothing comes of it. Then the
  // script's external address, which goes out after it.
  click_row(program, 5);
  ASSERT_TRUE(program.inbox.wait_for("new-window", url_is(nowhere)))
      << Json(program.inbox.all("new-window")).dump();
  click_row(program, 6);
  ASSERT_TRUE(program.inbox.wait_for("launched", url_is(scripted))) << Json(program.inbox.all("launched")).dump();

  EXPECT_EQ(program.launcher->launched(), (std::vector<std::string>{linked, scripted}));
  EXPECT_TRUE(still_the_web_application(program, server, "after-new-windows"));
  EXPECT_EQ(program.handle().get_window("main")->url(), server.origin() + "/workspace");
  // No web view was made for them: the other site was never asked.
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(program.inbox.all("window-created").size(), 1u) << Json(program.inbox.all("window-created")).dump();
}

TEST(ProgramNewWindowGui, ASignInWindowShowsTheWaitPageAndTheOriginsOwnOpensInTheWindow) {
  LoopbackServer server;
  LoopbackServer other;
  const std::string authorize = other.origin() + "/auth/v1/authorize?provider=google";
  const std::string sheet = server.origin() + "/sheets/3";
  server.add("/workspace", "text/html",
             R"(<!doctype html><body style="margin:0">)" + row_button(0, open_call(sheet)) +
                 R"(<script>fetch("/ready");</script></body>)");
  server.add("/sheets/3", "text/html",
             R"(<!doctype html><body style="margin:0">)" + row_button(0, open_call(authorize)) +
                 R"(<script>fetch("/sheet-ready");</script></body>)");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  ASSERT_TRUE(server.wait_for(request_to("/ready")));

  click_row(program, 0);
  ASSERT_TRUE(program.inbox.wait_for("committed", url_is(sheet))) << Json(committed_urls(program)).dump();
  ASSERT_TRUE(server.wait_for(request_to("/sheet-ready")));
  EXPECT_TRUE(program.launcher->launched().empty());

  click_row(program, 0);
  ASSERT_TRUE(program.inbox.wait_for("launched", url_is(authorize)))
      << Json(program.inbox.all("launched")).dump();
  const std::string wait_page = "app://pages.invalid/wait.html";
  ASSERT_TRUE(program.inbox.wait_for("committed", url_is(wait_page))) << Json(committed_urls(program)).dump();
  EXPECT_EQ(program.launcher->launched(), std::vector<std::string>{authorize});
  EXPECT_TRUE(other.requests().empty());
}

}  // namespace
}  // namespace orlix::testing_gui
