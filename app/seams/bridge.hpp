#pragma once
// The STAAD bridge: its state, switching, the Settings window's watchers,
// the desktop_settings and desktop_call_bridge_tool work, the bridge token,
// and the one-shot sends of "Send to Orlix". desktop_settings' request is
// read by core/shell/settings_request.hpp; the dispatcher hands over what it
// asks for.
//
// Usage:
//   seams.bridge->register_state(app);                     // set-up: Off
//   if (!seams.bridge->is_off(app)) window.hide();
//   auto state = seams.bridge->bridge_settings_state(app); // blocking pool
//   BridgeView view = seams.bridge->bridge_view(app);      // tray, Settings
//
// Thread: as stated per call; implementations guard their own state.
// "call_*", "run_send" and the token calls block: never on the UI thread,
// and the token calls (the keyring may wait) not in a command's task either.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

// What the Settings window and the tray show of the bridge state: every
// state but Off is on; only a failure has a detail and only a missing token
// has a link text.
struct BridgeView {
  bool on = false;
  std::string line = "Off";
  std::optional<std::string> detail{};
  std::optional<std::string> link{};
  bool operator==(const BridgeView&) const = default;
};

// The bridge token as the Settings window shows it: the line names where it
// is kept, and only a stored token can be forgotten.
struct TokenState {
  std::string line{};
  bool can_forget = false;
  bool operator==(const TokenState&) const = default;
};

class Bridge {
 public:
  virtual ~Bridge() = default;
  virtual void register_state(fw::AppHandle& app) = 0;  // state Off
  // bridge_snapshot is Off (also when Bridge is not registered).
  virtual bool is_off(fw::AppHandle& app) = 0;
  virtual void toggle_bridge(fw::AppHandle& app) = 0;
  virtual void release_bridge_watcher(fw::AppHandle& app) = 0;
  virtual void stop_bridge_quietly(fw::AppHandle& app) = 0;
  // A copy of the current state; Off when the bridge is not registered. Any
  // thread, never blocks on the bridge's work.
  virtual BridgeView bridge_view(fw::AppHandle& app) = 0;
  // Whether STAAD.Pro is on this machine. Any thread.
  virtual bool staad_installed() = 0;
  // Reads the token store: blocks, never on the UI thread. Never fails.
  virtual TokenState token_state() = 0;
  // One more open Settings window; the first starts the bridge poller.
  virtual void watch_bridge(fw::AppHandle& app) = 0;
  // Probes the bridge on a thread of its own and publishes what it finds;
  // returns at once.
  virtual void spawn_bridge_check(fw::AppHandle& app) = 0;

  virtual void set_bridge_enabled(fw::AppHandle& app, bool wish) = 0;
  // {enabled, available, line, detail}; never fails.
  virtual nlohmann::ordered_json bridge_settings_state(fw::AppHandle& app) = 0;
  // The reply carries the bridge's own failures; never fails.
  virtual nlohmann::ordered_json call_bridge_tool(fw::AppHandle& app, const std::optional<std::string>& tool,
                                                  const std::optional<nlohmann::ordered_json>& arguments) = 0;

  // The credential store's error text is the page's answer as it stands.
  virtual base::Result<void> store_bridge_token(const std::string& token) = 0;
  virtual base::Result<void> forget_bridge_token() = 0;
  virtual void emit_token_state(fw::AppHandle& app) = 0;

  // The payload of "shell://send-run"; a failure drops the event.
  virtual base::Result<nlohmann::ordered_json> parse_send_request(std::string_view payload) = 0;
  // Runs a one-shot send to its end on the calling thread.
  virtual void run_send(fw::AppHandle& app, const nlohmann::ordered_json& request) = 0;
  virtual void spawn_census(fw::AppHandle& app) = 0;
};

}  // namespace orlix::app
