/*
 * Checks the built context against values written out by hand, and the permission data behind it.
 * The AppContext tests build from a small set of sample pages and look at the icon, the plain
 * records and the plugin settings. The PermissionData tests look first at the manifests as
 * declared, then at the grants they resolve to for the local windows. Because expected values are
 * repeated here as literals, a change to a constant or a permission has to be made in both places.
 */
#include "app/context/app_context.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "app/context/permission_data.hpp"

namespace orlix::app {
namespace {

namespace acl = fw::acl;
using Json = nlohmann::ordered_json;

// The pages only view their bytes; these are string literals, which live as long as the program,
// so the set can be returned and copied freely. Only the style sheet names its media type.
fw::EmbeddedPages sample_pages() {
  auto pages = fw::EmbeddedPages::create({
      {.path = "index.html", .bytes = fw::ByteData::view("<!doctype html><title>blank</title>")},
      {.path = "settings/index.html", .bytes = fw::ByteData::view("<!doctype html><title>Settings</title>")},
      {.path = "shared/tokens.css", .bytes = fw::ByteData::view(":root{}"), .mime_type = "text/css"},
  });
  EXPECT_TRUE(pages);
  return *pages;
}

// The error text is read only when the expectation fails, so a successful result is never asked
// for its error.
fw::AppContext build() {
  auto ctx = build_app_context(sample_pages());
  EXPECT_TRUE(ctx) << ctx.error().message;
  return std::move(*ctx);
}

// '.' is the ground (70, 104, 159), '#' white; every pixel opaque.
constexpr std::array<std::string_view, 16> kIconPicture = {
    "................",  // 0
    "................",  // 1
    ".....##########.",  // 2: 5..14
    "................",  // 3
    "...###########..",  // 4: 3..13
    "................",  // 5
    "...######.......",  // 6: 3..8
    "................",  // 7
    "...###########..",  // 8: 3..13
    "................",  // 9
    "...###########..",  // 10: 3..13
    "................",  // 11
    "......########..",  // 12: 6..13
    "................",  // 13
    "..##########....",  // 14: 2..11
    "................",  // 15
};

TEST(AppContext, DefaultWindowIconMatchesThePicture) {
  const auto ctx = build();
  ASSERT_TRUE(ctx.default_window_icon);
  const fw::Image& icon = *ctx.default_window_icon;
  ASSERT_EQ(icon.width(), 16u);
  ASSERT_EQ(icon.height(), 16u);
  // Four bytes for each of 16 x 16 pixels: 16 * 16 * 4 = 1024.
  ASSERT_EQ(icon.rgba().size(), 1024u);
  EXPECT_FALSE(icon.data().is_owned());  // refers to constant data
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      // The picture is indexed by row and then column, while pixel() takes x first.
      // kIconPicture[2][5] is '#', so pixel(5, 2) must be white.
      const bool white = kIconPicture[y][x] == '#';
      const std::array<std::uint8_t, 4> want =
          white ? std::array<std::uint8_t, 4>{255, 255, 255, 255} : std::array<std::uint8_t, 4>{70, 104, 159, 255};
      EXPECT_EQ(icon.pixel(x, y), want) << "row " << y << " column " << x;
    }
  }
}

// The separate comparisons show which part differs when the test fails; the last one also covers
// the members not compared on their own, such as the pages and the icon.
TEST(AppContext, TwoBuildsAreEqual) {
  const auto a = build();
  const auto b = build();
  EXPECT_EQ(a.config, b.config);
  EXPECT_EQ(a.package, b.package);
  EXPECT_EQ(a.authority, b.authority);
  EXPECT_EQ(a, b);
}

TEST(AppContext, RecordHoldsTheBuildValues) {
  const auto ctx = build();
  // build_app_context leaves these three alone, so they must still be unset.
  EXPECT_FALSE(ctx.app_icon);
  EXPECT_FALSE(ctx.tray_icon);
  EXPECT_FALSE(ctx.plugin_global_scripts);
  EXPECT_EQ(ctx.pages, sample_pages());

  const fw::AppConfig& c = ctx.config;
  // Written as literals and not through kProductName or kVersionText, so that an accidental change
  // of a constant is noticed.
  EXPECT_EQ(c.product_name, "Orlix Desktop");
  EXPECT_EQ(c.version, "0.2.3");
  EXPECT_EQ(c.identifier, "com.orlix.desktop");
  EXPECT_FALSE(c.main_binary_name);
  EXPECT_FALSE(c.schema);
  ASSERT_EQ(c.app.security.capabilities.size(), 1u);
  // The capability is listed by name only, as a string entry.
  EXPECT_EQ(c.app.security.capabilities[0], fw::CapabilityEntry(std::string("main")));
  EXPECT_EQ(c.build.frontend_dist, "../ui");
  EXPECT_EQ(c.packaging.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/192x192.png", "icons/512x512.png", "icons/icon.ico"}));
  EXPECT_EQ(c.packaging.side_programs, std::vector<std::string>{"binaries/staad-bridge"});
  // Framework defaults the program relies on.
  EXPECT_TRUE(c.app.windows.empty());
  // These settings are never assigned by build_config. The checks show when a framework default
  // changes under the program.
  EXPECT_FALSE(c.app.security.content_security_policy);
  EXPECT_FALSE(c.app.security.dev_content_security_policy);
  EXPECT_FALSE(c.app.security.keep_page_csp_unmodified);
  EXPECT_FALSE(c.app.security.script_isolation);
  EXPECT_FALSE(c.app.security.local_file_protocol.enabled);
  EXPECT_TRUE(c.app.security.local_file_protocol.allowed_paths.empty());
  EXPECT_FALSE(c.app.security.freeze_prototype);
  EXPECT_FALSE(c.app.tray_icon);
  EXPECT_FALSE(c.app.with_global_script_object);
  EXPECT_FALSE(c.build.dev_url);
  // Exactly "deep-link" and "updater"; their contents are checked in
  // PluginSettingsSerialiseInOrder.
  EXPECT_EQ(c.plugins.size(), 2u);

  const fw::PackageInfo& p = ctx.package;
  EXPECT_EQ(p.name, "Orlix Desktop");
  // The text "0.2.3" must parse to these three numbers, with no pre-release or build part.
  EXPECT_EQ(p.version, (fw::SemVer{.major = 0, .minor = 2, .patch = 3}));
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "Orlix Desktop — the Windows shell around the deployed Orlix web app.");
  EXPECT_EQ(p.package_name, "orlix-desktop");
}

TEST(AppContext, PluginSettingsSerialiseInOrder) {
  const auto ctx = build();
  const Json* updater = ctx.config.plugin_settings("updater");
  ASSERT_NE(updater, nullptr);
  const std::string feed(update_feed_address());
  // Compared as dumped text because that also fixes the order of the keys: ordered_json writes
  // them as they were inserted.
  EXPECT_EQ(updater->dump(),
            R"({"pubkey":"","endpoints":[")" + feed + R"("],"windows":{"installMode":"passive"}})");
  EXPECT_TRUE(feed.starts_with("https://"));
  EXPECT_TRUE(feed.ends_with("releases/latest/download/latest.json"));
  EXPECT_EQ(update_public_key(), "");

  const Json* deep_link = ctx.config.plugin_settings("deep-link");
  ASSERT_NE(deep_link, nullptr);
  EXPECT_EQ(deep_link->dump(), R"({"desktop":{"schemes":["orlix"]}})");
}

// Looks at the manifests before any grant is resolved: which modules exist, how many commands and
// permissions each has, and the few entries that do not follow the common pattern.
TEST(PermissionData, ManifestsHoldEachModulesPermissions) {
  const auto manifests = build_permission_manifests();
  std::vector<std::string> keys;
  for (const auto& [key, m] : manifests) keys.push_back(key);
  // The list is in sorted order; "__app-acl__" comes first because an underscore sorts before
  // lower-case letters.
  EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources", "core:tray",
                                            "core:webview", "core:window", "deep-link", "dialog", "opener",
                                            "updater"}));

  // The expected size of one module: distinct command names, permission entries, and members of
  // its default set.
  struct Count {
    std::string_view key;
    std::size_t commands;
    std::size_t permissions;
    std::size_t default_members;
  };
  // A command normally has one allow and one deny permission, so core:app has 15 commands and 30
  // permissions. Two modules have more. dialog has 3 * 2 = 6 plus an allow and a deny for each of
  // ask and confirm, which makes 10. opener has 3 * 2 = 6 plus allow-default-urls, which makes 7.
  constexpr Count kCounts[] = {
      {"core:app", 15, 30, 8},     {"core:event", 4, 8, 4},   {"core:image", 5, 10, 5},
      {"core:menu", 22, 44, 22},   {"core:path", 8, 16, 8},   {"core:resources", 1, 2, 1},
      {"core:tray", 12, 24, 12},   {"core:webview", 18, 36, 4}, {"core:window", 78, 156, 28},
      {"deep-link", 4, 8, 1},      {"dialog", 3, 10, 3},      {"opener", 3, 7, 3},
      {"updater", 4, 8, 4},
  };
  for (const auto& c : kCounts) {
    const auto& m = manifests.at(std::string(c.key));
    // A set, since the same command is named by both its allow and its deny permission and must
    // count once.
    std::set<std::string> commands;
    for (const auto& [id, p] : m.permissions) {
      // The map key and the identifier inside the record repeat each other and must agree.
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.description || p.version || p.platforms || p.scope_deny) << c.key << " " << id;
      // The only permission of these modules with a scope is allow-default-urls; for every other
      // id a scope is an error.
      EXPECT_EQ(p.scope_allow.has_value(), id == "allow-default-urls") << c.key << " " << id;
      commands.insert(p.commands_allow.begin(), p.commands_allow.end());
      commands.insert(p.commands_deny.begin(), p.commands_deny.end());
      // allow-x allows exactly [x]; deny-x denies exactly [x].
      for (const auto& cmd : p.commands_allow) EXPECT_TRUE(id == acl::allow_permission_id(cmd) || c.key == "dialog");
      // dialog is exempt because its ask and confirm permissions name the command message, not a
      // command of their own.
      for (const auto& cmd : p.commands_deny) EXPECT_TRUE(id == acl::deny_permission_id(cmd) || c.key == "dialog");
    }
    EXPECT_EQ(commands.size(), c.commands) << c.key;
    EXPECT_EQ(m.permissions.size(), c.permissions) << c.key;
    // Asserted rather than expected: the lines below dereference the set.
    ASSERT_TRUE(m.default_set) << c.key;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->permissions.size(), c.default_members) << c.key;
    // A default set may name only permissions of its own manifest, so a misspelt member is caught
    // here.
    for (const auto& member : m.default_set->permissions) EXPECT_TRUE(m.permissions.contains(member)) << member;
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema);
  }

  // core has no permissions itself. Its default set names the default sets of the nine core
  // modules, and the comparison covers their order too.
  const auto& core = manifests.at("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_TRUE(core.default_set);
  EXPECT_EQ(core.default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));

  // The program's own commands: an allow and a deny for each of the seven gives 14. There is no
  // default set, so each has to be granted by name.
  const auto& own = manifests.at("__app-acl__");
  EXPECT_FALSE(own.default_set);
  EXPECT_EQ(own.permissions.size(), 14u);
  const auto& files = own.permissions.at("allow-desktop-files");
  // Permission ids use hyphens where command names use underscores: allow-desktop-files allows
  // desktop_files.
  EXPECT_EQ(files.commands_allow, std::vector<std::string>{"desktop_files"});
  EXPECT_TRUE(files.commands_deny.empty());
  EXPECT_EQ(own.permissions.at("deny-desktop-store-bridge-token").commands_deny,
            std::vector<std::string>{"desktop_store_bridge_token"});

  const auto& dialog = manifests.at("dialog");
  // ask and confirm are no commands of their own; both permissions stand for message.
  for (auto id : {"allow-ask", "allow-confirm"})
    EXPECT_EQ(dialog.permissions.at(id).commands_allow, std::vector<std::string>{"message"});
  for (auto id : {"deny-ask", "deny-confirm"})
    EXPECT_EQ(dialog.permissions.at(id).commands_deny, std::vector<std::string>{"message"});

  // Names no command at all: it carries only the address patterns, so a command must be allowed by
  // some other permission.
  const auto& urls = manifests.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allow.empty());
  EXPECT_TRUE(urls.commands_deny.empty());
  EXPECT_EQ(Json(*urls.scope_allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
}

// The 102 commands the local windows may call, in key order.
const std::vector<std::string> kGrantedKeys = {
    "plugin:app|bundle_type", "plugin:app|framework_version", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
    "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|close",
    "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|get_all_windows",
    "plugin:window|hide", "plugin:window|inner_position", "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top", "plugin:window|is_closable",
    "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
    "plugin:window|is_visible", "plugin:window|monitor_from_point", "plugin:window|outer_position",
    "plugin:window|outer_size", "plugin:window|primary_monitor", "plugin:window|scale_factor",
    "plugin:window|scene_identifier", "plugin:window|set_focus", "plugin:window|show", "plugin:window|theme",
    "plugin:window|title",
};

// Checks the end result of the manifests and the capability together: which commands are granted,
// to which windows and with what scopes. The list holds only plugin commands, so the local windows
// have no grant for any of the desktop_ commands.
TEST(PermissionData, ResolvedGrantsAreTheLocalWindowsList) {
  // Guards the hand-written list itself, so that a line lost while editing it is reported as such.
  ASSERT_EQ(kGrantedKeys.size(), 102u);
  // The grants do not depend on the pages, so an empty set will do. The tables are kept as a copy,
  // as the context they came from is gone at the end of this statement.
  const auto tables = build_app_context(fw::EmbeddedPages{})->authority.snapshot();
  EXPECT_TRUE(tables.has_app_manifest);
  std::vector<std::string> keys;
  for (const auto& [key, grants] : tables.allowed_commands) {
    keys.push_back(key);
    // The event commands are granted twice and the others once: "plugin:event|listen" has 2
    // grants, "plugin:app|name" has 1. With four event commands among the 102, that makes 4 * 2 +
    // 98 = 106 grants.
    const std::size_t want = key.starts_with("plugin:event|") ? 2 : 1;
    ASSERT_EQ(grants.size(), want) << key;
    for (const auto& g : grants) {
      EXPECT_TRUE(g.context.is_local()) << key;
      std::vector<std::string> windows;
      // Collects the label patterns as text, in the order of the grant; the comparison below
      // depends on that order.
      for (const auto& w : g.windows) windows.push_back(w.text());
      EXPECT_EQ(windows, (std::vector<std::string>{"main", "settings", "update"})) << key;
      // The grants go by window label alone; no webview is named and no scope is tied to a single
      // command.
      EXPECT_TRUE(g.webviews.empty()) << key;
      EXPECT_FALSE(g.scope_id) << key;
    }
  }
  // Compares whole lists, so a missing, an extra and a misplaced command all fail, and the output
  // shows both.
  EXPECT_EQ(keys, kGrantedKeys);
  // The deny permissions exist in the manifests, but none of them is in use here.
  EXPECT_TRUE(tables.denied_commands.empty());
  EXPECT_TRUE(tables.command_scopes.empty());
  // The one scope that applies to a whole plugin. It holds the same four patterns as
  // allow-default-urls in the opener manifest, which shows that they came through resolving
  // unchanged.
  ASSERT_EQ(tables.global_scopes.size(), 1u);
  const acl::Scope& opener = tables.global_scopes.at("opener");
  EXPECT_EQ(Json(opener.allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(opener.deny.empty());
}

}  // namespace
}  // namespace orlix::app
