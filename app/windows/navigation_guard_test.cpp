// The navigation hook and the sign-in round trip on the headless backend.
#include "app/windows/navigation_guard.hpp"

#include <gtest/gtest.h>

#include "app/windows/sign_in_wait.hpp"
#include "app/windows/testing/main_window_fixture.hpp"

namespace orlix::app {
namespace {

using navigation::NavigationVerdict;
using testing::kOrigin;
using testing::kWorkspaceUrl;

// Drives the guard from the page's side: the helpers make the page ask for a navigation or a new
// window, then run the posted UI work, and the tests read the outcome from the window record and
// the launcher. The flush matters because guard_navigation and guard_new_window post the wait page
// and the redirected loads instead of running them inside the callback; without it a test could
// look before they happen. Tests call start() first.
class NavigationGuardTest : public testing::MainWindowFixture {
 protected:
  void page_goes_to(std::string_view address) {
    // True means the request was delivered, not allowed: refused addresses pass here as well, and
    // the verdict shows in the record.
    ASSERT_TRUE(page().page_navigate(std::string(kMainWindowLabel), address));
    page().flush();
  }
  void page_opens_window(std::string_view address) {
    ASSERT_TRUE(page().page_open_window(std::string(kMainWindowLabel), address));
    page().flush();
  }
  // Reads the address that cancelling the sign-in returns to. The first dereference goes through
  // the lock guard, the second gives the optional inside. A lock that cannot be taken also reads
  // as nullopt. The guard is released on return, so the code under test can lock the slot again.
  std::optional<std::string> remembered() {
    auto slot = shell()->return_address().lock();
    return slot ? **slot : std::nullopt;
  }
};

TEST(MainNavigationRules, UseTheFrameworksLocalPages) {
  using navigation::NavigationStarter;
  const auto rules = main_navigation_rules();
  // The three addresses match in different ways: the full local base, the local scheme with
  // another host, and the local host over http. The scheme or the host alone is thus enough to
  // count as local, and who started the navigation then decides between allow and deny.
  for (const std::string& address :
       {std::string(fw::kDefaultLocalPageBase) + "wait.html", std::string(fw::kLocalPageScheme) + "://other/x",
        "http://" + std::string(fw::kLocalPageHost) + "/blank.html"}) {
    // The unqualified name is found through the navigation types of the arguments.
    EXPECT_EQ(classify_navigation(address, kOrigin, rules, NavigationStarter::shell), NavigationVerdict::allow)
        << address;
    EXPECT_EQ(classify_navigation(address, kOrigin, rules, NavigationStarter::page), NavigationVerdict::deny)
        << address;
  }
}

TEST_F(NavigationGuardTest, PagesOnTheOriginOpenInTheWindow) {
  ASSERT_TRUE(start());
  // 443 is the default https port, so this is the same origin as the one without a port. An
  // allowed load is left to the web view, which is why the address keeps the ":443" as the page
  // wrote it.
  page_goes_to("https://app.orlix.example:443/sheets/7");
  EXPECT_EQ(main_record().url, "https://app.orlix.example:443/sheets/7");
  EXPECT_TRUE(launcher_->launched().empty());
}

TEST_F(NavigationGuardTest, APageCannotBringTheWindowToALocalPageButTheShellCan) {
  ASSERT_TRUE(start());
  // The shell's own first page was allowed.
  EXPECT_EQ(main_record().navigations.front(), testing::kBlankUrl);
  for (std::string_view address :
       {"app://pages.invalid/update.html?title=Your+session+expired", "app://pages.invalid/wait.html",
        "app://pages.invalid/blank.html", "http://pages.invalid/settings.html", "app://elsewhere/x"})
    page_goes_to(address);
  auto record = main_record();
  EXPECT_EQ(record.url, kWorkspaceUrl);
  // One refusal for each of the five addresses. The empty launcher below shows they were denied,
  // not treated as external and passed to the system.
  EXPECT_EQ(record.refused_navigations.size(), 5u);
  EXPECT_TRUE(launcher_->launched().empty());

  // The wait page the shell shows itself still opens.
  show_sign_in_wait(handle());
  EXPECT_EQ(main_record().url, "app://pages.invalid/wait.html");
}

TEST_F(NavigationGuardTest, NewWindowRequestsActAsTheirNavigationWouldInTheOneWindow) {
  ASSERT_TRUE(start());
  // External: the browser opens it, the window stays.
  page_opens_window("https://docs.example/guide");
  EXPECT_EQ(launcher_->launched(), std::vector<std::string>{"https://docs.example/guide"});
  EXPECT_EQ(main_record().url, kWorkspaceUrl);
  // Denied, a local page, or a window to write into: nothing at all.
  for (std::string_view address : {"file:///etc/passwd", "javascript:alert(1)", "not a url", "about:blank",
                                   "app://pages.invalid/update.html?title=x"})
    page_opens_window(address);
  // Still the one launch from before the loop. In that list about:blank is special:
  // guard_new_window drops it by a check after the verdict, since loading it would replace the web
  // application with an empty page.
  EXPECT_EQ(launcher_->launched().size(), 1u);
  EXPECT_EQ(main_record().url, kWorkspaceUrl);
  // The origin's own address opens in the main window, as the shell's load.
  page_opens_window("https://app.orlix.example/sheets/9");
  EXPECT_EQ(main_record().url, "https://app.orlix.example/sheets/9");
  // Sign-in: the browser, then the wait page, which returns to where it was.
  page_opens_window("https://accounts.google.com/o/oauth2/auth");
  EXPECT_EQ(launcher_->launched().back(), "https://accounts.google.com/o/oauth2/auth");
  EXPECT_EQ(main_record().url, "app://pages.invalid/wait.html");
  // The wait page replaced the sheet that was showing, so that sheet's address is what gets
  // remembered, not the sign-in address.
  EXPECT_EQ(remembered(), "https://app.orlix.example/sheets/9");
  // One external address, five in the loop, the sheet and the sign-in make eight: each request was
  // seen, though none created a window.
  EXPECT_EQ(main_record().new_window_requests.size(), 8u);
}

TEST_F(NavigationGuardTest, ExternalAddressesGoToTheBrowserAsJudged) {
  ASSERT_TRUE(start());
  page_goes_to("https://docs.example/guide");
  page_goes_to("mailto:support@orlix.example");
  page_goes_to("tel:+15551234567");
  // Same host as the application, but http is a different origin from https, so it goes to the
  // browser.
  page_goes_to("http://app.orlix.example/workspace");
  // The parser drops the tab and newline: the browser gets what was judged.
  page_goes_to("  https://Docs.Example/a\tb\n?q=1 ");
  EXPECT_EQ(launcher_->launched(),
            (std::vector<std::string>{"https://docs.example/guide", "mailto:support@orlix.example",
                                      "tel:+15551234567", "http://app.orlix.example/workspace",
                                      "https://docs.example/ab?q=1"}));
  const auto record = main_record();
  EXPECT_EQ(record.url, kWorkspaceUrl);
  // External addresses count as refused too, because guard_navigation returns true for an allow
  // verdict alone; the launch happens beside the refusal.
  EXPECT_EQ(record.refused_navigations.size(), 5u);
}

TEST_F(NavigationGuardTest, DeniedAddressesNeverReachTheSystem) {
  ASSERT_TRUE(start());
  // The sign-in callback link is among these on purpose: a page going to it is denied, and the
  // link takes effect through open_sign_in_callback instead. "about:blank#x" is not the bare
  // about:blank.
  for (std::string_view address : {"file:///etc/passwd", "ftp://files.example/x", "orlix://auth/callback?code=1",
                                    "javascript:alert(1)", "about:blank#x", "not a url"})
    page_goes_to(address);
  EXPECT_TRUE(launcher_->launched().empty());
  EXPECT_EQ(main_record().url, kWorkspaceUrl);
}

TEST_F(NavigationGuardTest, AFailingBrowserIsIgnored) {
  ASSERT_TRUE(start());
  // The opener's result is discarded, so a failed launch must not change the verdict: the address
  // is still refused and does not load in the window as a fallback.
  launcher_->fail_with("no browser");
  page_goes_to("https://docs.example/");
  EXPECT_EQ(main_record().url, kWorkspaceUrl);
}

TEST_F(NavigationGuardTest, SignInRoundTripThroughTheCallbackLink) {
  ASSERT_TRUE(start());
  page_goes_to("https://app.orlix.example/sign-in?from=menu");
  page_goes_to("https://id.orlix.example/auth/v1/authorize?provider=google");
  EXPECT_EQ(launcher_->launched(),
            (std::vector<std::string>{"https://id.orlix.example/auth/v1/authorize?provider=google"}));
  EXPECT_EQ(main_record().url, "app://pages.invalid/wait.html");
  // The query is kept, so returning restores the page exactly as it was.
  EXPECT_EQ(remembered(), "https://app.orlix.example/sign-in?from=menu");

  // A link that is no sign-in callback changes nothing.
  open_sign_in_callback(handle(), "orlix://auth/callback?next=/a");
  open_sign_in_callback(handle(), "https://app.orlix.example/auth/callback?code=x");
  EXPECT_EQ(main_record().url, "app://pages.invalid/wait.html");

  open_sign_in_callback(handle(), "orlix://auth/callback?code=abc&next=/sheets/1");
  const auto record = main_record();
  // The target is built on the application's origin, and the value of next is percent-encoded, so
  // "/sheets/1" travels as "%2Fsheets%2F1" inside the query.
  EXPECT_EQ(record.url, "https://app.orlix.example/auth/callback?code=abc&next=%2Fsheets%2F1");
  EXPECT_TRUE(record.focused);
}

TEST_F(NavigationGuardTest, CancelReturnsToTheRememberedAddressOnce) {
  ASSERT_TRUE(start());
  page_goes_to("https://app.orlix.example/sign-in");
  page_goes_to("https://accounts.google.com/o/oauth2/auth");
  EXPECT_EQ(main_record().url, "app://pages.invalid/wait.html");

  return_main_to(handle(), "/sign-in");
  EXPECT_EQ(main_record().url, "https://app.orlix.example/sign-in");
  // Both calls in this test end at the same address, so the emptied slot is what shows that the
  // first one used and cleared the remembered address.
  EXPECT_EQ(remembered(), std::nullopt);
  // Nothing remembered any more: the origin and the path.
  page_goes_to("https://app.orlix.example/projects");
  return_main_to(handle(), "/sign-in");
  EXPECT_EQ(main_record().url, "https://app.orlix.example/sign-in");
}

}  // namespace
}  // namespace orlix::app
