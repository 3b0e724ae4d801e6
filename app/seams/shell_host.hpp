#pragma once
// What set-up reads from the system: the proxy settings, desktop.json and
// the per-user data folder.
//
// Usage:
//   shell::ProxyConfig proxy = seams.host->read_proxy();
//
// Thread: set-up's (the UI thread).

#include <memory>
#include <string>

#include "core/base/error.hpp"
#include "core/shell/proxy_config.hpp"
#include "core/shell/settings_file.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // The environment first, then the system settings. Never fails.
  virtual shell::ProxyConfig read_proxy() = 0;
  // desktop.json, loaded once. Never fails.
  virtual std::unique_ptr<shell::DesktopSettingsStore> open_settings() = 0;
  // The per-user application-data folder (XDG data home + identifier).
  virtual base::Result<std::string> local_data_folder(const fw::AppConfig& config) = 0;
};

}  // namespace orlix::app
