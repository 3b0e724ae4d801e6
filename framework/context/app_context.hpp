#pragma once
// The record an application hands the framework at start: what the program
// is (configuration, package information, icons), what its web views may call
// (the command authority) and the pages it serves. The framework owns it from
// the hand-over on; afterwards only the command authority changes (run-time
// capabilities).
//
// Usage:
//   fw::AppContext ctx;
//   ctx.config.identifier = "org.example.notes";
//   ctx.default_window_icon = icon;
//   run(std::move(ctx));
//
// Plain value apart from the authority's internal lock (see authority.hpp);
// move it whole, and share only the authority between threads.

#include <optional>
#include <string>
#include <vector>

#include "framework/acl/authority.hpp"
#include "framework/context/app_config.hpp"
#include "framework/context/byte_data.hpp"
#include "framework/context/embedded_pages.hpp"
#include "framework/context/image.hpp"
#include "framework/context/package_info.hpp"

namespace orlix::fw {

struct AppContext {
  AppConfig config{};
  PackageInfo package{};
  std::optional<ByteData> app_icon{};  // the encoded application icon
  std::optional<Image> default_window_icon{};
  std::optional<Image> tray_icon{};
  acl::CommandAuthority authority{};
  EmbeddedPages pages{};
  std::optional<std::vector<std::string>> plugin_global_scripts{};

  friend bool operator==(const AppContext&, const AppContext&) = default;
};

}  // namespace orlix::fw
