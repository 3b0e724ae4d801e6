#pragma once
// The permission data of the application context: the program's own manifest
// ("__app-acl__", an allow- and a deny- permission for each native command),
// the fourteen framework manifests, and the static capability "main" that
// grants the local windows `main`, `settings` and `update` their framework
// commands.
//
// Usage:
//   auto manifests = app::build_permission_manifests();
//   acl::AuthorityTables tables{.manifests = std::move(manifests), .has_app_manifest = true};
//   ORLIX_TRY_VOID(acl::resolve_capability(app::static_capability(), tables));
//
// Pure functions over constants; any thread.

#include <array>
#include <string_view>

#include "core/base/error.hpp"
#include "framework/acl/capability.hpp"
#include "framework/acl/resolved.hpp"

namespace orlix::app {

// The seven native commands, in byte order.
inline constexpr std::array<std::string_view, 7> kNativeCommands = {
    "desktop_call_bridge_tool", "desktop_files",    "desktop_ollama",    "desktop_services",
    "desktop_settings",         "desktop_store_bridge_token", "desktop_workspace"};

// The command name of the framework-version getter in the "core:app" module.
inline constexpr std::string_view kFrameworkVersionCommand = "framework_version";

fw::acl::ManifestMap build_permission_manifests();
fw::acl::Capability static_capability();
// Manifests, the static capability resolved, the own-manifest flag set.
base::Result<fw::acl::AuthorityTables> build_authority_tables();

}  // namespace orlix::app
