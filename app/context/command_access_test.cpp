// Who may call what, over the authority that build_app_context builds, before
// and after the shell's run-time capability for the deployed origin.
#include <gtest/gtest.h>

#include "app/context/app_context.hpp"
#include "app/context/permission_data.hpp"
#include "core/shell/remote_capability.hpp"

namespace orlix::app {
namespace {

namespace acl = fw::acl;

// The deployed origin without a path or trailing slash, the form in which it is handed to
// remote_capability_text.
constexpr std::string_view kOrigin = "https://app.orlix.example";

constexpr std::string_view kLocalUrl = "orlix-app://localhost/index.html";

// Set by hand in each row, because the authority takes `local` as a flag of its own beside the URL
// and these tests do not derive one from the other.
enum class Page { local, remote };
enum class Frame { top, sub };

// One call and its expected verdict. The views point at literals and constants, so a table of rows
// can be constexpr and a row can be copied freely.
struct Row {
  std::string_view url;
  Page page;
  std::string_view window;
  Frame frame;
  std::string_view command;
  bool allowed;
};

// Window and webview get the same label, since a row has only one. The strings are copied, so the
// Caller does not depend on the row.
acl::Caller caller_of(const Row& r) {
  return {.window_label = std::string(r.window),
          .webview_label = std::string(r.window),
          .url = std::string(r.url),
          .local = r.page == Page::local,
          .top_frame = r.frame == Frame::top};
}

// EXPECT instead of ASSERT keeps the loop going, so one run reports each wrong row. The phase
// tells apart two runs of the same table, as kAlways is checked both before and after the
// capability.
void expect_rows(const acl::CommandAuthority& authority, std::span<const Row> rows, std::string_view phase) {
  for (const auto& r : rows) {
    auto verdict = authority.check(r.command, caller_of(r));
    EXPECT_EQ(verdict.has_value(), r.allowed)
        << phase << ": " << r.command << " from " << r.url << " in " << r.window
        << (r.frame == Frame::sub ? " (sub-frame)" : "");
    // The refusal text names the command alone, whether the label, the URL or the frame was the
    // reason. It is compared whole.
    if (!verdict) {
      EXPECT_EQ(verdict.error().message, "Command " + std::string(r.command) + " not allowed by ACL");
    }
  }
}

// A page below the origin, so admitting it takes a pattern that covers paths and not just the
// root.
constexpr std::string_view kWorkspace = "https://app.orlix.example/workspace";

// Holds before and after the run-time capability.
constexpr Row kAlways[] = {
    // local windows may call their framework commands
    {kLocalUrl, Page::local, "main", Frame::top, "plugin:event|listen", true},
    {kLocalUrl, Page::local, "settings", Frame::top, "plugin:event|emit_to", true},
    {kLocalUrl, Page::local, "update", Frame::top, "plugin:window|close", true},
    {kLocalUrl, Page::local, "update", Frame::top, "plugin:opener|open_url", true},
    {kLocalUrl, Page::local, "settings", Frame::top, "plugin:updater|check", true},
    {kLocalUrl, Page::local, "main", Frame::top, "plugin:app|framework_version", true},
    // ...and nothing outside the granted list
    {kLocalUrl, Page::local, "main", Frame::top, "plugin:window|set_title", false},
    {kLocalUrl, Page::local, "main", Frame::top, "plugin:window|maximize", false},
    {kLocalUrl, Page::local, "main", Frame::top, "plugin:window|create", false},
    {kLocalUrl, Page::local, "settings", Frame::top, "plugin:dialog|open", false},
    {kLocalUrl, Page::local, "settings", Frame::top, "plugin:dialog|message", false},
    {kLocalUrl, Page::local, "main", Frame::top, "plugin:deep-link|get_current", false},
    {kLocalUrl, Page::local, "main", Frame::top, "plugin:opener|open_path", false},
    {kLocalUrl, Page::local, "main", Frame::top, "plugin:shell|execute", false},
    // the program's own commands are refused to local pages
    {kLocalUrl, Page::local, "main", Frame::top, "desktop_files", false},
    {kLocalUrl, Page::local, "settings", Frame::top, "desktop_settings", false},
    {kLocalUrl, Page::local, "update", Frame::top, "desktop_workspace", false},
    // the tool viewer's window gets nothing
    {kLocalUrl, Page::local, "isolated-tool", Frame::top, "plugin:event|listen", false},
    {kLocalUrl, Page::local, "isolated-tool", Frame::top, "plugin:window|close", false},
    {kLocalUrl, Page::local, "isolated-tool", Frame::top, "desktop_files", false},
    {kWorkspace, Page::remote, "isolated-tool", Frame::top, "desktop_files", false},
    // a local grant is not a remote one, even in `main`
    {kWorkspace, Page::remote, "main", Frame::top, "plugin:event|listen", false},
    {kWorkspace, Page::remote, "main", Frame::top, "plugin:window|close", false},
    // labels are matched whole
    {kLocalUrl, Page::local, "main-full-screen", Frame::top, "plugin:event|listen", false},
    {kLocalUrl, Page::local, "Main", Frame::top, "plugin:event|listen", false},
    // sub-frames are refused
    {kLocalUrl, Page::local, "main", Frame::sub, "plugin:event|listen", false},
    // the channel fetch is let through to any top frame
    {kLocalUrl, Page::local, "isolated-tool", Frame::top, acl::kChannelFetchCommand, true},
};

// The seven native commands before the capability: refused to every page.
std::vector<Row> native_rows(bool origin_allowed) {
  // Twelve rows per command. Only the first two follow origin_allowed; the other ten stay refused
  // in both phases, which pins the capability to one origin in the top frame of one window.
  std::vector<Row> rows;
  for (auto command : kNativeCommands) {
    rows.push_back({kWorkspace, Page::remote, "main", Frame::top, command, origin_allowed});
    // The root is admitted too, so the part after the slash may be empty.
    rows.push_back({"https://app.orlix.example/", Page::remote, "main", Frame::top, command, origin_allowed});
    // Right URL and right window, but the sub-frame alone is enough to refuse.
    rows.push_back({kWorkspace, Page::remote, "main", Frame::sub, command, false});
    // The origin is admitted in `main` only; the same page in another shell window gains nothing.
    rows.push_back({kWorkspace, Page::remote, "settings", Frame::top, command, false});
    rows.push_back({kWorkspace, Page::remote, "update", Frame::top, command, false});
    // Opening the commands to the remote origin must not open them to the program's own pages, not
    // even in `main`.
    rows.push_back({kLocalUrl, Page::local, "main", Frame::top, command, false});
    rows.push_back({kLocalUrl, Page::local, "settings", Frame::top, command, false});
    // look-alike origins
    rows.push_back({"https://app.orlix.example:8443/workspace", Page::remote, "main", Frame::top, command, false});
    // The allowed host is only the beginning of this longer host name, so a plain prefix
    // comparison of hosts would admit it.
    rows.push_back({"https://app.orlix.example.evil.test/", Page::remote, "main", Frame::top, command, false});
    // The parent domain: a grant for the subdomain does not reach upwards.
    rows.push_back({"https://orlix.example/", Page::remote, "main", Frame::top, command, false});
    // Same host and path, but the scheme has to match as well.
    rows.push_back({"http://app.orlix.example/workspace", Page::remote, "main", Frame::top, command, false});
    // The allowed origin stands in the path of another host, where a search anywhere in the URL
    // would find it.
    rows.push_back({"https://evil.test/https://app.orlix.example/", Page::remote, "main", Frame::top, command, false});
  }
  return rows;
}

// GoogleTest makes a new fixture for each test, so a capability added in one test cannot leak into
// the next.
class CommandAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ctx = build_app_context(fw::EmbeddedPages{});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
    // authority that was not built.
    ASSERT_TRUE(ctx) << ctx.error().message;
    authority = std::move(ctx->authority);
  }
  acl::CommandAuthority authority;
};

TEST_F(CommandAccess, LocalWindowsGetExactlyTheGrantedFrameworkCommands) {
  const auto all = authority.snapshot();
  std::vector<std::string> every_key;
  // The keys are collected in the table's own order. The vector comparison below therefore also
  // needs granted_keys to list them in that order.
  for (const auto& [key, grants] : all.allowed_commands) every_key.push_back(key);
  // The static grants add up to app 8, event 4, image 5, menu 22, path 8, resources 1, tray 12,
  // webview 4, window 28 + 4, opener 2 and updater 4, which is 102. Adding a command to a granted
  // default set changes this number.
  ASSERT_EQ(every_key.size(), 102u);
  for (std::string_view window : {"main", "settings", "update"}) {
    const acl::Caller c{.window_label = std::string(window), .webview_label = std::string(window),
                        .url = std::string(kLocalUrl), .local = true};
    // The static capability names the three windows together, so each of them gets the full table
    // and not a part of it.
    EXPECT_EQ(authority.granted_keys(c), every_key) << window;
  }
  // This label is not among the static capability's windows, so a local URL alone earns it
  // nothing.
  const acl::Caller tool{.window_label = "isolated-tool", .webview_label = "isolated-tool",
                         .url = std::string(kLocalUrl), .local = true};
  EXPECT_TRUE(authority.granted_keys(tool).empty());
}

TEST_F(CommandAccess, BeforeTheRuntimeCapability) {
  expect_rows(authority, kAlways, "before");
  expect_rows(authority, native_rows(/*origin_allowed=*/false), "before");
}

TEST_F(CommandAccess, AfterTheRuntimeCapabilityOnlyTheOriginInMainMayCallNativeCommands) {
  // From here on the same authority object holds the static grants and the origin's capability.
  // The two tables below then show what changed and what did not.
  ASSERT_TRUE(authority.add_capability_json(shell::remote_capability_text(kOrigin)));
  expect_rows(authority, kAlways, "after");
  expect_rows(authority, native_rows(/*origin_allowed=*/true), "after");
  // The capability may only add allows; a deny- permission among its grants would show up here.
  EXPECT_TRUE(authority.snapshot().denied_commands.empty());
}

TEST_F(CommandAccess, ACapabilityWithAnUnknownPermissionChangesNothing) {
  const auto before = authority.snapshot();
  // Each text starts with a valid permission, so applying the list piece by piece would leave a
  // trace. The second one fails in a different way each time: unknown among the program's own,
  // unknown module, and unknown permission in a known module.
  constexpr std::string_view kBad[] = {
      R"({"identifier":"remote-web-app","windows":["main"],"remote":{"urls":["https://app.orlix.example/*"]},)"
      R"("permissions":["allow-desktop-files","allow-desktop-teleport"]})",
      R"({"identifier":"remote-web-app","windows":["main"],"remote":{"urls":["https://app.orlix.example/*"]},)"
      R"("permissions":["allow-desktop-files","nowhere:allow-x"]})",
      R"({"identifier":"remote-web-app","windows":["main"],"remote":{"urls":["https://app.orlix.example/*"]},)"
      R"("permissions":["allow-desktop-files","core:window:allow-fly"]})",
  };
  for (auto json : kBad) {
    EXPECT_FALSE(authority.add_capability_json(json)) << json;
    // Compared after each text, so a change is pinned to the one that caused it.
    EXPECT_EQ(authority.snapshot(), before);
  }
  expect_rows(authority, native_rows(/*origin_allowed=*/false), "after a refused capability");
}

TEST_F(CommandAccess, AnOriginWithAPortAdmitsOnlyThatPort) {
  // The pattern carries a port and the list holds a single permission, so both limits can be
  // tested with one capability.
  ASSERT_TRUE(authority.add_capability_json(
      R"({"identifier":"remote-web-app","windows":["main"],"remote":{"urls":["http://127.0.0.1:5173/*"]},)"
      R"("permissions":["allow-desktop-files"]})"));
  const Row rows[] = {
      {"http://127.0.0.1:5173/workspace", Page::remote, "main", Frame::top, "desktop_files", true},
      {"http://127.0.0.1/workspace", Page::remote, "main", Frame::top, "desktop_files", false},
      {"http://127.0.0.1:5174/workspace", Page::remote, "main", Frame::top, "desktop_files", false},
      {"http://localhost:5173/workspace", Page::remote, "main", Frame::top, "desktop_files", false},
      {"http://127.0.0.1:5173/workspace", Page::remote, "main", Frame::top, "desktop_workspace", false},
  };
  expect_rows(authority, rows, "port");
}

TEST_F(CommandAccess, OpenerCommandsCarryTheGlobalUrlScope) {
  const acl::Caller settings{.window_label = "settings", .webview_label = "settings",
                             .url = std::string(kLocalUrl), .local = true};
  auto granted = authority.authorize("plugin:opener|open_url", settings);
  ASSERT_TRUE(granted) << granted.error().message;
  // No permission that allows open_url has a scope of its own. The URL patterns come from
  // allow-default-urls, which names no command, so they arrive as the global scope.
  EXPECT_TRUE(granted->command_scopes.empty());
  ASSERT_TRUE(granted->global_scope);
  // Compared as text, so the order in which build_permission_manifests lists the patterns counts
  // too.
  EXPECT_EQ(nlohmann::ordered_json(granted->global_scope->allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  auto window = authority.authorize("plugin:window|close", settings);
  ASSERT_TRUE(window);
  // The opener's scope belongs to its module and does not spill over to window commands.
  EXPECT_FALSE(window->global_scope);
}

}  // namespace
}  // namespace orlix::app
