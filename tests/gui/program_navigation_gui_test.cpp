// The main window's navigation policy in the assembled program under Xvfb:
// addresses WebKit cannot load (mail and telephone links), addresses that
// never answer, and blob: pages, against a loopback web application and a
// second loopback origin playing a foreign site.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/net/loopback_server.hpp"
#include "tests/gui/main_window_driving.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {

using testing::LoopbackServer;
using testing::SeenRequest;

namespace {

// The two addresses take different roads to the same opener: the page's script sends the telephone
// link with no gesture, and a click sends the mail link. Both start in the top page, which is why
// the first needs no click.
TEST(ProgramNavigationGui, AClickedMailtoLinkAndAScriptStartedTelGoToTheOpenerAndTheWindowStays) {
  LoopbackServer server;
  // The page sends itself to a telephone link once loaded: no gesture.
  server.add("/workspace", "text/html",
             R"(<!doctype html><body style="margin:0">)" +
                 corner_link("MAILTO:Support@Orlix.Example?subject=Hi there") + R"(<script>
addEventListener("load", () => { fetch("/ready"); location.href = "tel:+15550100"; });
</script></body>)");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  const std::string workspace = server.origin() + "/workspace";
  ASSERT_TRUE(server.wait_for(request_to("/ready")));

  // Waiting for the telephone link before clicking fixes the order of the two launches, which the
  // exact list further down depends on.
  ASSERT_TRUE(program.inbox.wait_for("launched", url_is("tel:+15550100")))
      << Json(program.inbox.all("launched")).dump();
  click_corner(program);
  ASSERT_TRUE(program.inbox.wait_for("launched", url_starts_with("mailto:")))
      << Json(program.inbox.all("launched")).dump();

  EXPECT_EQ(program.launcher->launched(),
            (std::vector<std::string>{"tel:+15550100", "mailto:Support@Orlix.Example?subject=Hi%20there"}));
  EXPECT_EQ(program.handle().get_window("main")->url(), workspace);
  EXPECT_TRUE(still_the_web_application(program, server, "mail-and-tel"));
  for (const auto& url : committed_urls(program)) EXPECT_FALSE(url.starts_with("tel:") || url.starts_with("mailto:"));
}

TEST(ProgramNavigationGui, AddressesThatNeverAnswerGoToTheOpenerAndLeaveNoErrorPage) {
  LoopbackServer server;
  // The .invalid top-level domain is reserved and never resolves, so this one fails at name
  // lookup; the address below it fails at the connection, on a loopback port.
  const std::string unresolvable = "http://nowhere.invalid/page";
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/closed";
  server.add("/workspace", "text/html",
             R"(<!doctype html><body style="margin:0">)" + corner_link(unresolvable) +
                 R"(<script>fetch("/ready");</script></body>)");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  const std::string workspace = server.origin() + "/workspace";
  ASSERT_TRUE(server.wait_for(request_to("/ready")));

  click_corner(program);
  ASSERT_TRUE(program.inbox.wait_for("launched", url_is(unresolvable)))
      << Json(program.inbox.all("launched")).dump();
  EXPECT_TRUE(still_the_web_application(program, server, "unresolvable"));

  // The second failure comes from a script with no click, so both ways of starting a navigation
  // are covered. It starts after the first launch was seen, which keeps the list below in order.
  run_script(program, "location.href = '" + refused + "'");
  ASSERT_TRUE(program.inbox.wait_for("launched", url_is(refused))) << Json(program.inbox.all("launched")).dump();
  EXPECT_TRUE(still_the_web_application(program, server, "refused"));

  EXPECT_EQ(program.launcher->launched(), (std::vector<std::string>{unresolvable, refused}));
  EXPECT_EQ(program.handle().get_window("main")->url(), workspace);
  // An error page commits on the address that failed, as the next test shows, so the absence of
  // both addresses here means that none was put up.
  for (const auto& url : committed_urls(program)) {
    EXPECT_NE(url, unresolvable);
    EXPECT_NE(url, refused);
  }
}

// The counterpart of the test before: /down is on the web application's own origin, so its failure
// stays in the window and is not handed to the opener.
TEST(ProgramNavigationGui, AnAllowedAddressThatFailsKeepsWebKitsErrorPage) {
  LoopbackServer server;
  server.add("/workspace", "text/html", R"(<!doctype html><script>fetch("/ready");</script>)");
  server.hang_up("/down");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  ASSERT_TRUE(server.wait_for(request_to("/ready")));

  run_script(program, "location.href = '/down'");
  const std::string down = server.origin() + "/down";
  // WebKit's error page sits on the failed address.
  ASSERT_TRUE(program.inbox.wait_for("committed", url_is(down))) << Json(committed_urls(program)).dump();
  EXPECT_TRUE(program.launcher->launched().empty());
}

TEST(ProgramNavigationGui, AMailtoLinkInAForeignFrameReachesTheOpenerOnlyWhenClicked) {
  LoopbackServer server;
  LoopbackServer other;  // another origin: the port differs
  // The frame first sends itself to a mail link with no gesture, then offers
  // one to click.
  other.add("/frame", "text/html",
            R"(<!doctype html><body style="margin:0">)" + corner_link("mailto:clicked@orlix.example") + R"(<script>
location.href = "mailto:nobody@orlix.example";
parent.postMessage("tried", "*");
</script></body>)");
  // Once the frame has tried, the page starts a navigation of its own that
  // goes the same way and does reach the opener: everything the frame's
  // attempt could have caused has happened by then.
  server.add("/workspace", "text/html",
             R"(<!doctype html><body style="margin:0"><iframe src=")" + other.origin() +
                 R"(/frame" style="position:fixed;left:0;top:0;width:300px;height:200px;border:0"></iframe><script>
addEventListener("message", (e) => { if (e.data === "tried") location.href = "tel:+15550199"; });
</script></body>)");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();

  ASSERT_TRUE(program.inbox.wait_for("launched", url_is("tel:+15550199")))
      << Json(program.inbox.all("launched")).dump();
  // The frame posts its message after trying its first mail link, so a launch of that link would
  // have come before the telephone link. A list of exactly one entry therefore rules it out.
  EXPECT_EQ(program.launcher->launched(), std::vector<std::string>{"tel:+15550199"});

  // The frame is fixed at the top left and covers 300 by 200 pixels, so a click in the corner
  // lands on the frame's link and not on the page around it.
  click_corner(program);
  ASSERT_TRUE(program.inbox.wait_for("launched", url_is("mailto:clicked@orlix.example")))
      << Json(program.inbox.all("launched")).dump();
  EXPECT_EQ(program.launcher->launched(),
            (std::vector<std::string>{"tel:+15550199", "mailto:clicked@orlix.example"}));
  // Stronger than the list of launches: the frame's own attempt must not even have been put to the
  // navigation hook.
  for (const auto& asked : program.inbox.all("navigation")) EXPECT_NE(asked["url"], "mailto:nobody@orlix.example");
  EXPECT_EQ(program.handle().get_window("main")->url(), server.origin() + "/workspace");
}

TEST(ProgramNavigationGui, AForeignFramesBlobPageNeverFillsTheWindowWhileTheOriginsOwnBlobShows) {
  LoopbackServer server;
  LoopbackServer other;
  // After a click inside it, the foreign frame makes a page of its own and
  // sends the top window there.
  other.add("/frame", "text/html", R"(<!doctype html><body style="margin:0;height:100vh"><script>
document.addEventListener("click", () => {
  const page = new Blob(["<!doctype html><title>foreign</title><p>foreign</p>"], {type: "text/html"});
  top.location.href = URL.createObjectURL(page);
});
fetch("/frame-ready");
</script></body>)");
  server.add("/workspace", "text/html",
             R"(<!doctype html><body style="margin:0"><iframe src=")" + other.origin() +
                 R"(/frame" style="position:fixed;left:0;top:0;width:300px;height:200px;border:0"></iframe></body>)");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  const std::string workspace = server.origin() + "/workspace";
  // The ready request goes to the other server because the frame's relative fetch resolves against
  // its own origin. It is sent after the click listener is registered, so a click from here on is
  // heard.
  ASSERT_TRUE(other.wait_for(request_to("/frame-ready")));

  click_corner(program);
  // A blob: address carries the origin that made it, followed by a slash and a random identifier,
  // so just the prefix can be known beforehand.
  const std::string foreign = "blob:" + other.origin() + "/";
  auto asked = program.inbox.wait_for("navigation", url_starts_with(foreign));
  ASSERT_TRUE(asked) << Json(program.inbox.all("navigation")).dump();
  // The refusal is read from the trace because a denied navigation commits nothing, so there is no
  // commit to wait for.
  EXPECT_EQ((*asked)["allowed"], false);
  EXPECT_TRUE(still_the_web_application(program, server, "foreign-blob"));
  EXPECT_EQ(program.handle().get_window("main")->url(), workspace);

  // The web application's own blob page is shown.
  run_script(program, R"(location.href = URL.createObjectURL(
      new Blob(["<!doctype html><title>own</title><p>own</p>"], {type: "text/html"}));)");
  const std::string own = "blob:" + server.origin() + "/";
  ASSERT_TRUE(program.inbox.wait_for("committed", url_starts_with(own))) << Json(committed_urls(program)).dump();
  EXPECT_TRUE(program.handle().get_window("main")->url().starts_with(own));
  // Checked last, so that the commits of the whole run are covered, the own blob page included.
  for (const auto& url : committed_urls(program)) EXPECT_FALSE(url.starts_with(foreign)) << url;
  EXPECT_TRUE(program.launcher->launched().empty());
}

}  // namespace
}  // namespace orlix::testing_gui
