/*
 * Checks the command authority from outside: which caller gets through to which command, which
 * scopes come along, and what additions, copies and concurrent use do to the tables. world()
 * builds tables with manifests but no grants, so a permission has effect only once a capability
 * names it. The fixture adds one local and one remote capability to that world before each of its
 * tests; the plain tests build their own authority and add what they need. local() and remote()
 * make top-frame callers, which the tests vary by window label, page address or frame.
 */
#include "framework/acl/authority.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace orlix::fw::acl {
namespace {

Permission allow(std::string_view command) {
  return {.identifier = allow_permission_id(command), .commands_allow = {std::string(command)}};
}
Permission deny(std::string_view command) {
  return {.identifier = deny_permission_id(command), .commands_deny = {std::string(command)}};
}
void put(PermissionManifest& m, Permission p) { m.permissions.emplace(p.identifier, std::move(p)); }

// A small world: the application's own "save" command, a window module with a
// default set, a core bundle naming it, and a file module with scopes.
AuthorityTables world(bool has_app_manifest = true) {
  AuthorityTables t;
  PermissionManifest own;
  put(own, allow("save"));
  put(own, deny("save"));
  PermissionManifest window;
  for (auto c : {"close", "set_title"}) {
    put(window, allow(c));
    put(window, deny(c));
  }
  window.default_set = PermissionSet{.identifier = "default", .permissions = {"allow-close"}};
  PermissionManifest core;
  // One set names another: core:default leads to core:window:default and from there to
  // allow-close. set_title is in neither set, so it has to be granted by its own permission.
  core.default_set = PermissionSet{.identifier = "default", .permissions = {"core:window:default"}};
  PermissionManifest fs;
  Permission read = allow("read");
  read.scope_allow = std::vector<Json>{Json{{"path", "$HOME/*"}}};
  put(fs, read);
  // Names no command, only a scope, so it ends up in the module's global scope; allow-read has a
  // command, and its scope goes with that command's grant.
  Permission home{.identifier = "allow-home", .scope_allow = std::vector<Json>{Json("$HOME")}};
  put(fs, home);
  if (has_app_manifest) t.manifests.emplace(kAppManifestKey, std::move(own));
  t.manifests.emplace("core", std::move(core));
  t.manifests.emplace("core:window", std::move(window));
  t.manifests.emplace("fs", std::move(fs));
  t.has_app_manifest = has_app_manifest;
  return t;
}

Caller local(std::string window, std::string webview = "") {
  return {.window_label = std::move(window), .webview_label = std::move(webview), .url = "app://localhost/",
          .local = true};
}
Caller remote(std::string window, std::string url) {
  return {.window_label = std::move(window), .webview_label = std::move(window), .url = std::move(url)};
}

// Grants plugin:window|close to local pages in main, in windows whose label starts with "tool-",
// and in the web view preview of whichever window.
constexpr std::string_view kLocalCapability =
    R"({"identifier":"local","windows":["main","tool-*"],"webviews":["preview"],"permissions":["core:default"]})";
// Has a remote part, so its grants for save and set_title serve remote pages at that address and
// no local page.
constexpr std::string_view kRemoteCapability =
    R"({"identifier":"remote","windows":["main"],"remote":{"urls":["https://app.example.com/*"]},
        "permissions":["allow-save","core:window:allow-set-title"]})";

class AuthorityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(authority.add_capability_json(kLocalCapability));
    ASSERT_TRUE(authority.add_capability_json(kRemoteCapability));
  }
  CommandAuthority authority{world()};
};

TEST_F(AuthorityTest, DecidesEachCallerAndCommand) {
  struct Case {
    std::string_view name;
    std::string_view command;
    Caller caller;
    bool want;
  };
  // Several refusals sit one step away from an admitted case: "xtool-3" contains "tool-3", but the
  // glob must match the whole label; the command with a trailing space is another key; and port
  // 444 is not the 443 that https implies. Local save is refused because an own manifest exists
  // and the one grant for save is remote.
  const Case cases[] = {
      {"local main, granted", "plugin:window|close", local("main"), true},
      {"glob window", "plugin:window|close", local("tool-3"), true},
      {"glob must cover label", "plugin:window|close", local("xtool-3"), false},
      {"web-view label", "plugin:window|close", local("other", "preview"), true},
      {"other window", "plugin:window|close", local("settings"), false},
      {"not in default set", "plugin:window|set_title", local("main"), false},
      {"unknown command", "plugin:window|explode", local("main"), false},
      {"key is exact", "plugin:window|close ", local("main"), false},
      {"remote page, local grant", "plugin:window|close", remote("main", "https://app.example.com/"), false},
      {"remote grant", "plugin:window|set_title", remote("main", "https://app.example.com/x"), true},
      {"remote grant, other window", "plugin:window|set_title", remote("settings", "https://app.example.com/x"),
       false},
      {"app command, remote origin", "save", remote("main", "https://app.example.com/doc?id=1"), true},
      {"app command, local page", "save", local("main"), false},
      {"look-alike host", "save", remote("main", "https://app.example.com.evil.test/"), false},
      {"other port", "save", remote("main", "https://app.example.com:444/"), false},
      {"other scheme", "save", remote("main", "http://app.example.com/"), false},
      {"unparsable page URL", "save", remote("main", "not a url"), false},
      {"empty page URL", "save", remote("main", ""), false},
  };
  for (const auto& c : cases) {
    auto verdict = authority.check(c.command, c.caller);
    EXPECT_EQ(verdict.has_value(), c.want) << c.name;
    if (!verdict) {
      EXPECT_EQ(verdict.error().message, "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

// As top frames both callers would be admitted to these commands, so top_frame alone causes the
// refusals, the channel fetch among them.
TEST_F(AuthorityTest, SubFramesAreRefusedEverything) {
  Caller frame = remote("main", "https://app.example.com/embed");
  frame.top_frame = false;
  EXPECT_FALSE(authority.check("save", frame));
  Caller local_frame = local("main");
  local_frame.top_frame = false;
  EXPECT_FALSE(authority.check("plugin:window|close", local_frame));
  EXPECT_FALSE(authority.check(kChannelFetchCommand, local_frame));
}

// The labels and the address match no grant, which leaves the command key as the reason for
// admission.
TEST_F(AuthorityTest, ChannelFetchNeedsNoGrant) {
  EXPECT_TRUE(authority.check(kChannelFetchCommand, local("nobody")));
  EXPECT_TRUE(authority.check(kChannelFetchCommand, remote("nobody", "https://elsewhere.test/")));
}

TEST(Authority, AppCommandsFromLocalPagesAreUncheckedOnlyWithoutOwnManifest) {
  // No capability is added in this test. The unknown command passes for the local page without a
  // lookup, while the remote page and the plugin command reach the grant tables and find nothing.
  CommandAuthority without(world(/*has_app_manifest=*/false));
  EXPECT_TRUE(without.check("anything_of_the_app", local("whatever")));
  EXPECT_FALSE(without.check("anything_of_the_app", remote("main", "https://app.example.com/")));
  EXPECT_FALSE(without.check("plugin:window|close", local("main")));

  CommandAuthority with(world(/*has_app_manifest=*/true));
  EXPECT_FALSE(with.check("save", local("main")));

  // The flag is set although there are no manifests, which closes the free pass for local
  // application commands.
  const CommandAuthority none = CommandAuthority::refuse_all();
  EXPECT_FALSE(none.check("save", local("main")));
  EXPECT_FALSE(none.check("plugin:window|close", local("main")));
  EXPECT_TRUE(none.check(kChannelFetchCommand, local("main")));
}

TEST_F(AuthorityTest, ADenyGrantForTheCallerWins) {
  // Added after the allow grant for the same key, yet it wins, as decide() looks at denials first.
  ASSERT_TRUE(authority.add_capability_json(
      R"({"identifier":"no-close","windows":["main"],"permissions":["core:window:deny-close"]})"));
  EXPECT_FALSE(authority.check("plugin:window|close", local("main")));
  // The deny names only `main`; the glob grant to tool windows still stands.
  EXPECT_TRUE(authority.check("plugin:window|close", local("tool-1")));
}

TEST_F(AuthorityTest, AFailedAdditionChangesNothing) {
  const AuthorityTables before = authority.snapshot();
  // Besides unknown permissions, the list covers an unknown module, an unclosed bracket in a
  // window glob, a URL pattern that is refused and, in the last entry, JSON without its closing
  // brace.
  constexpr std::string_view kBad[] = {
      // the first reference resolves, the second does not
      R"({"identifier":"x","windows":["settings"],"permissions":["core:window:allow-set-title","core:window:allow-nope"]})",
      R"({"identifier":"x","windows":["settings"],"permissions":["allow-save","no-module:allow-x"]})",
      R"({"identifier":"x","windows":["settings"],"permissions":["allow-save","allow-unknown"]})",
      R"({"identifier":"x","windows":["settings"],"permissions":["core:window:nope"]})",
      R"({"identifier":"x","windows":["set[tings"],"permissions":["allow-save"]})",
      R"({"identifier":"x","windows":["settings"],"remote":{"urls":["https://*.example.com/*"]},"permissions":["allow-save"]})",
      R"({"identifier":"x","windows":["settings"],"permissions":["allow-save"])",
  };
  for (auto json : kBad) {
    EXPECT_FALSE(authority.add_capability_json(json)) << json;
    EXPECT_EQ(authority.snapshot(), before) << json;
  }
  // References that do resolve in the list above name these two keys; a partial addition would
  // have opened them to settings.
  EXPECT_FALSE(authority.check("plugin:window|set_title", local("settings")));
  EXPECT_FALSE(authority.check("save", local("settings")));
}

TEST(Authority, ScopesTravelWithTheGrant) {
  CommandAuthority authority(world());
  ASSERT_TRUE(authority.add_capability_json(R"({"identifier":"files","windows":["main"],"permissions":[
      {"identifier":"fs:allow-read","allow":[{"path":"/extra"}],"deny":[{"path":"/etc"}]},
      "fs:allow-home"]})"));
  auto granted = authority.authorize("plugin:fs|read", local("main"));
  ASSERT_TRUE(granted) << granted.error().message;
  ASSERT_EQ(granted->command_scopes.size(), 1u);
  EXPECT_EQ(granted->command_scopes[0].allow, (std::vector<Json>{Json{{"path", "$HOME/*"}}, Json{{"path", "/extra"}}}));
  EXPECT_EQ(granted->command_scopes[0].deny, (std::vector<Json>{Json{{"path", "/etc"}}}));
  ASSERT_TRUE(granted->global_scope);
  EXPECT_EQ(granted->global_scope->allow, std::vector<Json>{Json("$HOME")});
  EXPECT_TRUE(granted->global_scope->deny.empty());
  EXPECT_EQ(authority.global_scope("plugin:fs|read"), granted->global_scope);
  EXPECT_FALSE(authority.global_scope("plugin:window|close"));
  EXPECT_FALSE(authority.global_scope("save"));
}

TEST(Authority, SetCyclesAreRefused) {
  AuthorityTables t = world();
  // operator[] creates the manifest. Its default set names itself, so expanding it without a cycle
  // check would not end.
  t.manifests["loop"].default_set = PermissionSet{.identifier = "default", .permissions = {"loop:default"}};
  CommandAuthority authority(std::move(t));
  auto added = authority.add_capability_json(R"({"identifier":"x","windows":["main"],"permissions":["loop:default"]})");
  EXPECT_FALSE(added);
}

TEST(Authority, CapabilityForAnotherPlatformGrantsNothing) {
  CommandAuthority authority(world());
  // The addition succeeds and yet grants nothing; the platform named has to differ from the one
  // the test runs on.
  ASSERT_TRUE(authority.add_capability_json(
      R"({"identifier":"w","windows":["main"],"platforms":["windows"],"permissions":["core:default"]})"));
  EXPECT_FALSE(authority.check("plugin:window|close", local("main")));
  // ...but its references are still checked.
  EXPECT_FALSE(authority.add_capability_json(
      R"({"identifier":"w","windows":["main"],"platforms":["windows"],"permissions":["core:nope"]})"));
}

TEST_F(AuthorityTest, GrantedKeysListsWhatACallerMayCall) {
  EXPECT_EQ(authority.granted_keys(local("main")), std::vector<std::string>{"plugin:window|close"});
  // save is missing from the local list above because its grant is remote. The order here is that
  // of the keys: "plugin:window|set_title" sorts before "save".
  EXPECT_EQ(authority.granted_keys(remote("main", "https://app.example.com/")),
            (std::vector<std::string>{"plugin:window|set_title", "save"}));
  EXPECT_TRUE(authority.granted_keys(local("nobody")).empty());
}

TEST_F(AuthorityTest, CopiesAndMovesCarryTheTables) {
  CommandAuthority copy = authority;
  EXPECT_EQ(copy, authority);
  // An addition to the copy must not reach the original, which still refuses settings afterwards.
  ASSERT_TRUE(copy.add_capability_json(R"({"identifier":"x","windows":["settings"],"permissions":["core:default"]})"));
  EXPECT_FALSE(copy == authority);
  EXPECT_FALSE(authority.check("plugin:window|close", local("settings")));
  CommandAuthority moved = std::move(copy);
  EXPECT_TRUE(moved.check("plugin:window|close", local("settings")));
}

// Checks run on pool threads while set-up adds a capability; every check must
// see either the old tables or the new ones, never a torn state.
TEST(Authority, ChecksRunWhileACapabilityIsAdded) {
  CommandAuthority authority(world());
  std::atomic<bool> stop{false};
  std::atomic<int> refused_after_add{0};
  std::atomic<bool> added{false};
  constexpr int kCheckers = 3;
  // Additions begin only once every checker has finished a check, so each
  // addition overlaps running checks instead of racing thread start-up.
  std::latch checking(kCheckers + 1);
  std::vector<std::thread> checkers;
  for (int i = 0; i < kCheckers; ++i) {
    checkers.emplace_back([&] {
      bool first = true;
      while (!stop.load()) {
        // Read before the check: once added is true the grant is in place, so a refusal after that
        // is an error. Read afterwards, it could blame a check that ran before the addition.
        const bool was_added = added.load();
        const bool ok = authority.check("save", remote("main", "https://app.example.com/")).has_value();
        if (was_added && !ok) refused_after_add.fetch_add(1);
        // Each checker arrives once, since the latch counts four arrivals: three checkers and the
        // main thread. A further arrival would take the count below zero, which is undefined.
        if (first) {
          first = false;
          checking.arrive_and_wait();
        }
        std::this_thread::yield();
      }
    });
  }
  checking.arrive_and_wait();
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(authority.add_capability_json(R"({"identifier":"r","windows":["main"],
        "remote":{"urls":["https://app.example.com/*"]},"permissions":["allow-save"]})"));
    added.store(true);
  }
  stop.store(true);
  for (auto& t : checkers) t.join();
  EXPECT_EQ(refused_after_add.load(), 0);
  // Adding the same capability again appends another grant: 20 rounds give 20 entries under the
  // one key.
  EXPECT_EQ(authority.snapshot().allowed_commands.at("save").size(), 20u);
}

}  // namespace
}  // namespace orlix::fw::acl
