// Pages of another site trying to steer the main window in the assembled
// program under Xvfb: to the shell's own local pages (from a cross-site frame
// with a click, from a sandboxed frame allowed top navigation without one),
// and through a redirect to a data: address. The shell's own loads of its
// local pages keep working.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/net/loopback_server.hpp"
#include "tests/gui/main_window_driving.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {
namespace {

using testing::LoopbackServer;
using testing::Response;

constexpr std::string_view kLocalPages = "app://pages.invalid/";

TEST(ProgramForeignSteeringGui, NoForeignFrameBringsTheWindowToALocalPageWhileTheShellStillDoes) {
  LoopbackServer server;
  LoopbackServer other;  // another site, in two frames
  const std::string dressed_card = std::string(kLocalPages) + "update.html?title=Your+session+expired";
  const std::string dressed_wait = std::string(kLocalPages) + "wait.html?from=elsewhere";
  // Needs a click inside it.
  other.add("/clicked", "text/html",
            R"(<!doctype html><body style="margin:0;height:100vh"><script>
document.addEventListener("click", () => { top.location.href = ")" +
                dressed_card + R"("; });
fetch("/clicked-ready");
</script></body>)");
  // Sandboxed with top navigation allowed: needs no click.
  other.add("/sandboxed", "text/html",
            R"(<!doctype html><script>top.location.href = ")" + dressed_wait + R"(";</script>)");
  server.add(
      "/workspace", "text/html",
      R"(<!doctype html><body style="margin:0"><iframe src=")" + other.origin() +
          R"(/clicked" style="position:fixed;left:0;top:0;width:300px;height:200px;border:0"></iframe></body>)");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  const std::string workspace = server.origin() + "/workspace";

  // The sandboxed frame comes once the other one has loaded: a top
  // navigation it starts may stop the loads still going on in the page.
  ASSERT_TRUE(other.wait_for(request_to("/clicked-ready")));
  run_script(program,
             "{ const f = document.createElement('iframe');"
             "f.setAttribute('sandbox', 'allow-scripts allow-top-navigation');"
             "f.style = 'position:fixed;left:0;top:300px;border:0';"
             "f.src = '" +
                 other.origin() + "/sandboxed'; document.body.appendChild(f); }");
  auto sandboxed = program.inbox.wait_for("navigation", url_is(dressed_wait));
  ASSERT_TRUE(sandboxed) << Json(program.inbox.all("navigation")).dump();
  EXPECT_EQ((*sandboxed)["allowed"], false);
  EXPECT_EQ((*sandboxed)["by_app"], false);

  click_corner(program);
  auto clicked = program.inbox.wait_for("navigation", url_is(dressed_card));
  ASSERT_TRUE(clicked) << Json(program.inbox.all("navigation")).dump();
  EXPECT_EQ((*clicked)["allowed"], false);

  EXPECT_TRUE(still_the_web_application(program, server, "after-frames"));
  EXPECT_EQ(program.handle().get_window("main")->url(), workspace);

  // The shell's own wait page still shows, after a sign-in address.
  run_script(program, "location.href = '" + other.origin() + "/auth/v1/authorize'");
  const std::string wait_page = std::string(kLocalPages) + "wait.html";
  ASSERT_TRUE(program.inbox.wait_for("committed", url_is(wait_page))) << Json(committed_urls(program)).dump();
  for (const auto& url : committed_urls(program)) {
    EXPECT_NE(url, dressed_card);
    EXPECT_NE(url, dressed_wait);
  }
  for (const auto& asked : program.inbox.all("navigation")) {
    if (asked["url"].get<std::string>().starts_with(kLocalPages)) {
      EXPECT_EQ(asked["allowed"], asked["by_app"]) << asked;
    }
  }
  EXPECT_EQ(program.launcher->launched(), std::vector<std::string>{other.origin() + "/auth/v1/authorize"});
}

// Whether the main window committed `then` at some point after `first`.
bool committed_again_after(ProgramRun& program, const std::string& first, const std::string& then) {
  for (std::size_t count = 1; count < 16; ++count) {
    if (program.inbox.wait_for_count("committed", count).size() < count) return false;
    const std::vector<std::string> urls = committed_urls(program);
    auto at = std::find(urls.begin(), urls.end(), first);
    if (at != urls.end() && std::find(at, urls.end(), then) != urls.end()) return true;
  }
  return false;
}

TEST(ProgramForeignSteeringGui, ARedirectToADataAddressIsPutToThePolicyAndLeavesTheWindowAlone) {
  LoopbackServer server;
  LoopbackServer other;
  other.on("GET", "/bounce", [](const testing::SeenRequest&) {
    return Response{.status = "302 Found",
                    .content_type = "text/html",
                    .headers = "Location: data:text/html,%3Cp%3Eelsewhere%3C/p%3E\r\n"};
  });
  server.add("/workspace", "text/html", R"(<!doctype html><script>fetch("/ready");</script>)");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  ASSERT_TRUE(server.wait_for(request_to("/ready")));
  const std::string workspace = server.origin() + "/workspace";
  const std::string bounce = other.origin() + "/bounce";

  run_script(program, "location.href = '" + bounce + "'");
  ASSERT_TRUE(other.wait_for(request_to("/bounce")));
  // WebKit commits an empty document at the address that redirected before
  // it refuses the data: address; the policy then judges that address as
  // any other: the browser gets it, and the window goes back.
  auto asked = program.inbox.wait_for("navigation", url_is(bounce));
  ASSERT_TRUE(asked) << Json(program.inbox.all("navigation")).dump();
  EXPECT_EQ((*asked)["allowed"], false);
  ASSERT_TRUE(program.inbox.wait_for("launched", url_is(bounce))) << Json(program.inbox.all("launched")).dump();
  ASSERT_TRUE(committed_again_after(program, bounce, workspace)) << Json(committed_urls(program)).dump();

  EXPECT_TRUE(still_the_web_application(program, server, "after-bounce"));
  EXPECT_EQ(program.handle().get_window("main")->url(), workspace);
  for (const auto& url : committed_urls(program)) EXPECT_FALSE(url.starts_with("data:")) << url;
  for (const auto& seen : program.inbox.all("navigation")) {
    if (seen["url"].get<std::string>().starts_with("data:")) {
      EXPECT_EQ(seen["allowed"], false);
    }
  }
  EXPECT_EQ(program.launcher->launched(), std::vector<std::string>{bounce});
}

}  // namespace
}  // namespace orlix::testing_gui
