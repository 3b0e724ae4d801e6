/*
 * Checks the search on hand-written listings, then the listing itself against a fake process
 * system, where one process ends between being listed and being named.
 */
#include "core/tool/browser_process.hpp"

#include <gtest/gtest.h>

#include "core/tool/testing/fake_process_system.hpp"

namespace orlix::tool {
namespace {

using testing::FakeProcessSystem;

// Helper is in the table with a kind other than the browser's, so finding a name there must not be
// enough.
const WebViewProcessKinds kKinds = {{"Browser", kBrowserKind}, {"Renderer", kRendererKind}, {"Helper", 3}};

TEST(BrowserProcess, TheOneMemberRunningTheBrowserProgramIsTheBrowser) {
  struct Case {
    std::string name;
    std::vector<JobProgram> listing;
    // Empty means the search must fail.
    std::optional<ProcessIdentity> want;
  };
  const Case cases[] = {
      {"browser among helpers",
       {{{100, 1}, "viewer"}, {{200, 5}, "Renderer"}, {{300, 6}, "Browser"}, {{400, 7}, "Helper"}},
       ProcessIdentity{300, 6}},
      {"no browser yet", {{{100, 1}, "viewer"}, {{200, 5}, "Renderer"}}, std::nullopt},
      {"empty job", {}, std::nullopt},
      {"two browsers", {{{200, 5}, "Browser"}, {{300, 6}, "Browser"}}, std::nullopt},
      {"the viewer's own program is never the browser", {{{100, 1}, "Browser"}}, std::nullopt},
      {"names compare exactly", {{{200, 5}, "browser"}, {{300, 6}, "Browser "}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pid 100 is the viewer in each case, so the listing that holds only pid 100 finds nothing
    // even though it runs Browser.
    auto found = find_browser_process(c.listing, kKinds, 100);
    ASSERT_EQ(found.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*found, *c.want);
    }
  }
}

TEST(BrowserProcess, TheJobsProgramsAreReadAndAMemberThatEndedIsLeftOut) {
  FakeProcessSystem system;
  system.add(200, "WebKitWebProcess", 0b0001, 11);
  system.add(300, "WebKitNetworkProcess", 0b0001, 12);
  auto listing = list_job_programs(system);
  ASSERT_TRUE(listing) << listing.error().message;
  // Two processes were added but three are listed: the fake's job already has a member, which puts
  // the network process at index 2.
  ASSERT_EQ(listing->size(), 3u);
  EXPECT_EQ((*listing)[2].program, "WebKitNetworkProcess");
  EXPECT_EQ((*listing)[2].identity, (ProcessIdentity{300, 12}));

  // The network process ended after the listing saw it: no name, left out.
  system.end(300);
  system.list_extra(300);
  listing = list_job_programs(system);
  ASSERT_TRUE(listing) << listing.error().message;
  // The only program in this table was pid 300's, so the search comes back empty.
  EXPECT_FALSE(find_browser_process(*listing, {{"WebKitNetworkProcess", kBrowserKind}}, system.self_pid()));
}

}  // namespace
}  // namespace orlix::tool
