#pragma once
// app/context owns the application context, a layer of its own below the
// rest of app/: the build-time configuration, the permission data, the
// default window icon, and the thread the context is built on.
//
// The application context of Orlix Desktop: every build-time value the
// framework starts with (configuration, package information, default window
// icon, permission manifests and local-window grants) plus the embedded pages
// that start-up hands in. Nothing is read from disk or the environment.
//
// Usage:
//   ORLIX_TRY(fw::AppContext ctx, app::build_app_context(pages));
//   ctx.config.plugin_settings("updater");        // {"pubkey","endpoints","windows"}
//   ctx.authority.check("plugin:event|listen", caller);
//
// Any thread; two calls give equal records. Fails only if a constant of the
// build is malformed (a version text or a label pattern that does not parse).

#include <string_view>

#include "core/base/error.hpp"
#include "framework/context/app_context.hpp"

namespace orlix::app {

inline constexpr std::string_view kProductName = "Orlix Desktop";
inline constexpr std::string_view kVersionText = "0.2.3";
inline constexpr std::string_view kIdentifier = "com.orlix.desktop";
inline constexpr std::string_view kLinkScheme = "orlix";
// The WM_CLASS of every window of every process of the program, which the
// launcher entry names (packaging/linux, StartupWMClass).
inline constexpr std::string_view kWindowClass = "orlix-desktop";
inline constexpr std::string_view kStaticCapability = "main";

// The release feed and the updater's public key, fixed by the build settings
// ORLIX_DESKTOP_UPDATE_FEED and ORLIX_DESKTOP_UPDATE_PUBKEY.
std::string_view update_feed_address();
std::string_view update_public_key();

base::Result<fw::AppContext> build_app_context(const fw::EmbeddedPages& pages);

}  // namespace orlix::app
