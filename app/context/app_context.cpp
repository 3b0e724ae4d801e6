/*
 * Assembles the application context from constants, build settings and the pages passed in.
 * build_app_context fills the configuration first, then the package information and the permission
 * tables; either of these last two can fail and end the build early. Only a complete context is
 * returned.
 */
#include "app/context/app_context.hpp"

#include "app/context/default_window_icon.hpp"
#include "app/context/permission_data.hpp"

#ifndef ORLIX_DESKTOP_UPDATE_FEED
#error "ORLIX_DESKTOP_UPDATE_FEED must be set by the build"
#endif
#ifndef ORLIX_DESKTOP_UPDATE_PUBKEY
#error "ORLIX_DESKTOP_UPDATE_PUBKEY must be set by the build"
#endif

namespace orlix::app {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kPackageDescription =
    "Orlix Desktop — the Windows shell around the deployed Orlix web app.";
constexpr std::string_view kPackageName = "orlix-desktop";

fw::AppConfig build_config() {
  fw::AppConfig config;
  config.product_name = kProductName;
  config.version = kVersionText;
  config.identifier = kIdentifier;
  config.app.security.capabilities.emplace_back(std::string(kStaticCapability));
  config.build.frontend_dist = "../ui";
  config.packaging.icons = {"icons/32x32.png", "icons/192x192.png", "icons/512x512.png", "icons/icon.ico"};
  config.packaging.side_programs = {"binaries/staad-bridge"};

  Json deep_link = Json::object();
  // Indexing creates the missing levels, giving {"desktop":{"schemes":["orlix"]}}.
  deep_link["desktop"]["schemes"] = Json::array({kLinkScheme});
  config.plugins.emplace("deep-link", std::move(deep_link));

  // Key order is part of the contract: pubkey, endpoints, windows.
  Json updater = Json::object();
  updater["pubkey"] = update_public_key();
  updater["endpoints"] = Json::array({update_feed_address()});
  // The double braces make an object with one key, {"installMode":"passive"}; the lists above use
  // Json::array so that a single element still gives an array.
  updater["windows"] = Json{{"installMode", "passive"}};
  config.plugins.emplace("updater", std::move(updater));
  return config;
}

// Parses the same kVersionText that the configuration holds as text, so the two versions cannot
// differ.
base::Result<fw::PackageInfo> build_package() {
  ORLIX_TRY(auto version, fw::SemVer::parse(kVersionText));
  return fw::PackageInfo{
      .name = std::string(kProductName),
      .version = std::move(version),
      .authors = "",
      .description = std::string(kPackageDescription),
      .package_name = std::string(kPackageName),
  };
}

}  // namespace

std::string_view update_feed_address() { return ORLIX_DESKTOP_UPDATE_FEED; }
std::string_view update_public_key() { return ORLIX_DESKTOP_UPDATE_PUBKEY; }

base::Result<fw::AppContext> build_app_context(const fw::EmbeddedPages& pages) {
  fw::AppContext ctx;
  ctx.config = build_config();
  // Assigns straight into the context; on failure the half-filled context is dropped and the error
  // returned.
  ORLIX_TRY(ctx.package, build_package());
  ORLIX_TRY(auto tables, build_authority_tables());
  ctx.default_window_icon = default_window_icon();
  ctx.authority = fw::acl::CommandAuthority(std::move(tables));
  ctx.pages = pages;
  return ctx;
}

}  // namespace orlix::app
