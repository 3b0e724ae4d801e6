/*
 * Turns lists of command names into the tables that decide which page may call what.
 * build_authority_tables first builds the manifests, where each command gets an allow- and a deny-
 * permission, and then resolves the static capability against them. The steps are linked by text
 * alone: core:default leads to core:event:default, that to allow-listen, and that to the command
 * listen. The program's own commands get permissions here but no static grant, so they stay
 * refused until a later capability names them.
 */
#include "app/context/permission_data.hpp"

#include <span>

#include "app/context/app_context.hpp"

namespace orlix::app {
namespace {

namespace acl = fw::acl;

// One row of kModules. The spans point into the constexpr arrays below, which live as long as the
// program.
struct ModuleSpec {
  std::string_view key;
  std::span<const std::string_view> commands;
  // May also name a permission that no command produces, as the opener's does;
  // build_permission_manifests must then add it by hand.
  std::span<const std::string_view> default_set;  // allow- permission ids, in order
};

// The framework's command vocabulary, module by module. Only the default sets
// (and the four window commands the static capability names) are granted;
// every other command is listed so that it has its allow- and deny- permission
// and stays refused to every page.
constexpr std::string_view kAppCommands[] = {
    "version", "name", kFrameworkVersionCommand, "identifier", "bundle_type", "register_listener",
    "remove_listener", "supports_multiple_windows", "app_show", "app_hide", "default_window_icon",
    "set_app_theme", "set_dock_visibility", "fetch_data_store_identifiers", "remove_data_store"};
// Eight of the fifteen commands. The ones that change the app, such as app_hide or set_app_theme,
// are left out.
constexpr std::string_view kAppDefault[] = {
    "allow-version", "allow-name", "allow-framework-version", "allow-identifier", "allow-bundle-type",
    "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"};

// Command names use underscores and permission ids hyphens: emit_to here is allow-emit-to in the
// default set. A new command has to be written in both forms.
constexpr std::string_view kEventCommands[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

constexpr std::string_view kImageCommands[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
                                              "allow-size"};

// The default set below repeats this whole list, so a command added here stays refused until its
// allow- id is added there too.
constexpr std::string_view kMenuCommands[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
    "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
    "is_checked", "set_checked", "set_icon"};
constexpr std::string_view kMenuDefault[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
    "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
    "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
    "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon"};

constexpr std::string_view kPathCommands[] = {"resolve_directory", "resolve", "normalize", "join",
                                              "dirname", "extname", "basename", "is_absolute"};
constexpr std::string_view kPathDefault[] = {"allow-resolve-directory", "allow-resolve", "allow-normalize",
                                             "allow-join", "allow-dirname", "allow-extname",
                                             "allow-basename", "allow-is-absolute"};

constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kResourcesDefault[] = {"allow-close"};

constexpr std::string_view kTrayCommands[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
    "set_show_menu_on_left_click"};
constexpr std::string_view kTrayDefault[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"};

constexpr std::string_view kWebviewCommands[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
    "create_webview", "create_webview_window", "webview_close", "set_webview_size",
    "set_webview_position", "set_webview_focus", "set_webview_zoom", "set_webview_background_color",
    "webview_hide", "webview_show", "reparent", "clear_all_browsing_data", "set_webview_auto_resize",
    "print"};
// Four of eighteen: three queries and the devtools toggle. Creating, moving or closing a webview
// is not granted.
constexpr std::string_view kWebviewDefault[] = {"allow-get-all-webviews", "allow-webview-position",
                                                "allow-webview-size", "allow-internal-toggle-devtools"};

constexpr std::string_view kWindowCommands[] = {
    // the default set's 28
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_identifier",
    "internal_toggle_maximize",
    // granted by name
    "close", "hide", "set_focus", "show",
    // never granted
    "create", "center", "request_user_attention", "set_resizable", "set_maximizable",
    "set_minimizable", "set_closable", "set_title", "maximize", "unmaximize", "minimize",
    "unminimize", "toggle_maximize", "destroy", "set_decorations", "set_shadow", "set_effects",
    "set_always_on_top", "set_always_on_bottom", "set_content_protected", "set_size",
    "set_min_size", "set_max_size", "set_size_constraints", "set_position", "set_fullscreen",
    "set_simple_fullscreen", "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible",
    "set_cursor_icon", "set_cursor_position", "set_ignore_cursor_events", "start_dragging",
    "start_resize_dragging", "set_progress_bar", "set_badge_count", "set_overlay_icon",
    "set_badge_label", "set_icon", "set_visible_on_all_workspaces", "set_title_bar_style",
    "set_theme", "set_background_color", "set_enabled", "set_focusable"};
// Holds the 28 commands of the first group only. close, hide, set_focus and show are left out on
// purpose of the set and come in through kStaticGrants.
constexpr std::string_view kWindowDefault[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
    "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized",
    "allow-is-maximized", "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
    "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable", "allow-is-visible",
    "allow-is-enabled", "allow-title", "allow-current-monitor", "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
    "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier",
    "allow-internal-toggle-maximize"};

// The static capability does not name this module, so even get_current, which is in the default
// set, is refused to the local pages.
constexpr std::string_view kDeepLinkCommands[] = {"get_current", "register", "unregister", "is_registered"};
constexpr std::string_view kDeepLinkDefault[] = {"allow-get-current"};

// Likewise not named by the static capability: its default set exists, but no window gets it from
// there.
constexpr std::string_view kDialogCommands[] = {"message", "open", "save"};
constexpr std::string_view kDialogDefault[] = {"allow-message", "allow-save", "allow-open"};

constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// open_path is left out, so pages may open addresses but not files by path. allow-default-urls is
// no command's permission; it carries the URL scope and is added in build_permission_manifests.
constexpr std::string_view kOpenerDefault[] = {"allow-open-url", "allow-reveal-item-in-dir",
                                               "allow-default-urls"};

constexpr std::string_view kUpdaterCommands[] = {"check", "download", "install", "download_and_install"};
constexpr std::string_view kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install",
                                                "allow-download-and-install"};

// The key is the manifest's name and the part of a grant before its last colon:
// core:window:allow-close means allow-close in core:window. A module added here is known but
// grants nothing until kStaticGrants or kCoreDefault refers to it.
constexpr ModuleSpec kModules[] = {
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"deep-link", kDeepLinkCommands, kDeepLinkDefault},
    {"dialog", kDialogCommands, kDialogDefault},
    {"opener", kOpenerCommands, kOpenerDefault},
    {"updater", kUpdaterCommands, kUpdaterDefault},
};

// The core manifest has no permissions of its own, only this list of other modules' default sets.
// A core: module missing here is not reached by core:default.
constexpr std::string_view kCoreDefault[] = {
    "core:path:default", "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",    "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default"};

// The static capability: the local pages of the three shell windows. The
// event module is named on its own as well because the pages' event script
// depends on it, whatever the core default set holds.
constexpr std::string_view kStaticGrants[] = {
    "core:default",          "core:event:default",     "opener:default",
    "updater:default",       "core:window:allow-close", "core:window:allow-hide",
    "core:window:allow-set-focus", "core:window:allow-show"};

// Keeps the members as plain names in the given order. Whether they exist is not looked at here.
acl::PermissionSet default_set(std::span<const std::string_view> members) {
  acl::PermissionSet set{.identifier = std::string(acl::kDefaultSetName), .description = ""};
  set.permissions.reserve(members.size());
  for (auto m : members) set.permissions.emplace_back(m);
  return set;
}

// For emit_to this makes allow-emit-to with emit_to in commands_allow, and deny-emit-to with it in
// commands_deny. The id is both the map key and the identifier, so the two agree.
void add_pair(acl::PermissionManifest& m, std::string_view command) {
  auto allow = acl::allow_permission_id(command);
  auto deny = acl::deny_permission_id(command);
  m.permissions.emplace(allow, acl::Permission{.identifier = allow, .commands_allow = {std::string(command)}});
  m.permissions.emplace(deny, acl::Permission{.identifier = deny, .commands_deny = {std::string(command)}});
}

// For permissions whose id does not follow from the command's name. An empty string leaves that
// side without a command.
void add_named(acl::PermissionManifest& m, std::string_view id, std::string_view allows, std::string_view denies) {
  acl::Permission p{.identifier = std::string(id)};
  if (!allows.empty()) p.commands_allow.emplace_back(allows);
  if (!denies.empty()) p.commands_deny.emplace_back(denies);
  m.permissions.emplace(p.identifier, std::move(p));
}

}  // namespace

// The order matters: the loop over kModules has to run before the additions for dialog and opener,
// because at() throws for a key that is not there yet.
acl::ManifestMap build_permission_manifests() {
  acl::ManifestMap manifests;

  acl::PermissionManifest own;
  // These get the same pair as framework commands, which is what lets a capability name
  // allow-desktop-files without a module prefix.
  for (auto command : kNativeCommands) add_pair(own, command);
  manifests.emplace(acl::kAppManifestKey, std::move(own));

  acl::PermissionManifest core;
  core.default_set = default_set(kCoreDefault);
  manifests.emplace("core", std::move(core));

  for (const auto& module : kModules) {
    acl::PermissionManifest m;
    for (auto command : module.commands) add_pair(m, command);
    // Set after the pairs, but the order is free, since the set holds names and not references.
    m.default_set = default_set(module.default_set);
    manifests.emplace(module.key, std::move(m));
  }

  auto& dialog = manifests.at("dialog");
  // ask and confirm are not commands; both stand for message. Allowing one therefore allows
  // message as a whole, and denying one denies message as a whole.
  add_named(dialog, "allow-ask", "message", "");
  add_named(dialog, "allow-confirm", "message", "");
  add_named(dialog, "deny-ask", "", "message");
  add_named(dialog, "deny-confirm", "", "message");

  // The addresses the opener may hand to the system browser or mail and phone
  // programs; a scope without commands, so it bounds the whole module.
  using Json = acl::Json;
  acl::Permission urls{.identifier = "allow-default-urls"};
  // Each inner brace pair becomes an object such as {"url": "tel:*"}. A test compares the list as
  // text, so its order is fixed as well.
  urls.scope_allow = std::vector<Json>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                       Json{{"url", "http://*"}}, Json{{"url", "https://*"}}};
  manifests.at("opener").permissions.emplace(urls.identifier, std::move(urls));
  return manifests;
}

acl::Capability static_capability() {
  // Labels outside this list, such as isolated-tool, get nothing from it. Only `local` is set and
  // no remote URL is given, so a remote page in `main` is not covered either.
  acl::Capability cap{
      .identifier = std::string(kStaticCapability),
      .description = "The local pages of the main, Settings and update windows.",
      .local = true,
      .windows = {"main", "settings", "update"},
  };
  // Each grant is a bare identifier with no scope attached; the only URL scope comes from the
  // opener's own permission.
  for (auto p : kStaticGrants) cap.permissions.push_back({.identifier = std::string(p)});
  return cap;
}

base::Result<acl::AuthorityTables> build_authority_tables() {
  // The flag is true because the manifests include the program's own commands under
  // kAppManifestKey.
  acl::AuthorityTables tables{.manifests = build_permission_manifests(), .has_app_manifest = true};
  // The manifests must be in the tables first, since the grants are looked up there. The compiler
  // cannot check these names; if resolving fails, the error is returned and no half-filled tables
  // leave this function.
  ORLIX_TRY_VOID(acl::resolve_capability(static_capability(), tables));
  return tables;
}

}  // namespace orlix::app
