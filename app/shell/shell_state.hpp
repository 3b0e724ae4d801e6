#pragma once
// Shell: the main application's own managed state, made once by the set-up
// hook. The origin and the proxy settings never change after set-up; the
// update status, the settings and the main window's return address each sit
// behind a lock of their own, held only while the field is read or changed.
// A poisoned lock means: behave as if the field were unavailable (change
// nothing, read nothing), as each caller documents. The quit flag lets the
// quit path run once.
//
// Usage:
//   auto shell = app.state<Shell>();
//   if (auto status = shell->update_status().lock()) **status = UpdateStatus::up_to_date();
//   shell->settings().update([](shell::DesktopSettings& s) { s.baseUrl.reset(); });
//   if (shell->origin() == origin) ...;
//
// Any thread.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base/poisonable.hpp"
#include "core/shell/proxy_config.hpp"
#include "core/shell/settings_file.hpp"
#include "core/update/update_status.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

// What the last update check found; the lines Settings shows for it come
// from core/update.
using UpdateStatus = update::UpdateStatus;

class Shell {
 public:
  Shell(std::string origin, shell::ProxyConfig proxy, std::unique_ptr<shell::DesktopSettingsStore> settings)
      : origin_(std::move(origin)), proxy_(std::move(proxy)), settings_(std::move(settings)) {}

  const std::string& origin() const { return origin_; }
  const shell::ProxyConfig& proxy() const { return proxy_; }
  base::Poisonable<UpdateStatus>& update_status() { return update_status_; }
  shell::DesktopSettingsStore& settings() { return *settings_; }
  base::Poisonable<std::optional<std::string>>& return_address() { return return_address_; }
  // True for the first caller only: every later quit finds one under way.
  bool begin_quit() { return !quitting_.exchange(true); }
  bool quitting() const { return quitting_.load(); }

 private:
  const std::string origin_;
  const shell::ProxyConfig proxy_;
  base::Poisonable<UpdateStatus> update_status_;
  std::unique_ptr<shell::DesktopSettingsStore> settings_;
  base::Poisonable<std::optional<std::string>> return_address_;
  std::atomic<bool> quitting_{false};
};

// True once the quit path has begun; false without Shell.
bool quitting(const fw::AppHandle& app);

// Runs `show` on the UI thread (inline when called there, otherwise waiting
// for it) unless the quit path has begun by then. Deciding on the UI thread
// leaves no gap: the quit's hiding runs there after its flag is set, so a
// window shown first is hidden again and one asked for later never shows.
// Nothing when the loop has ended.
void show_unless_quitting(const fw::AppHandle& app, const std::function<void(const fw::AppHandle&)>& show);

// Replaces baseUrl in the held settings and saves desktop.json; nothing
// when Shell is not registered or its settings lock is poisoned.
void set_bridge_base_url(const fw::AppHandle& app, std::optional<std::string> base_url);

}  // namespace orlix::app
