#pragma once
// Bridge: the program's one STAAD bridge: its state, the switching on and
// off, the checks that read the open model, the Settings windows' poller,
// the census of reads and the web application's tool calls. What it needs
// of the program around it (events to the windows, the tray, threads, the
// serve process's plan) comes through BridgeHost, so it runs without a
// framework.
//
// Four locks, each guarding its own data (Poisonable: a task that throws
// while holding one leaves it poisoned, and the operations under it then do
// nothing; a poisoned state lock reads as Off):
//   control  the generation; every start and every stop but the quit
//            path's runs under it, and an acting toggle or set adds 1 first;
//   watchers the count of open Settings windows;
//   state    the current BridgeState;
//   client   the BridgeClient; held for a whole exchange.
// Order: control before client, control before state; client and state are
// never held together; control is never taken under client or state; the
// watchers lock is held alone.
//
// Operations:
//   - publish_bridge_state: an equal state is dropped; otherwise it is
//     stored, and the payload of a fresh snapshot goes to every window, then
//     the tray is refreshed (the host must not wait for the UI thread).
//   - toggle_bridge / set_bridge_enabled: under control; start when Off
//     (nothing without STAAD.Pro installed; Starting, then the serve process
//     and one check, or Failed "<program> could not be started — <text>"),
//     stop otherwise (Off). A set whose wish matches on-ness does nothing.
//     A stop sets the interrupt first, as the quit path does, so it waits
//     for no exchange in flight; the serve process and all it started end
//     with its job.
//   - A serve process that ends of itself is watched (its pidfd): its end
//     asks for a check at once, which finds it gone and publishes what it
//     left on its error stream (NoModelOpen or Failed).
//     spawn_toggle_bridge runs the toggle on a thread of its own and
//     returns at once (the tray and the switch call it on the UI thread).
//   - stop_bridge_quietly (the quit path): sets the interrupt, so an
//     exchange in flight ends without answer, then stops the process under
//     the client lock alone; publishes nothing. The next start clears it.
//   - run_bridge_check: only from Starting or Connected; the probe runs
//     without the control lock and its result is published only if neither
//     the generation nor the running state changed meanwhile; a fresh
//     Connected (from Starting) with a Settings window open starts a census.
//     spawn_bridge_check runs at most one check at a time: a request while
//     one runs joins it (JoinedRun), and one more follows only for a
//     request made under a later generation. spawn_census likewise.
//   - watch_bridge / release_bridge_watcher: count Settings windows; the
//     rise from 0 starts a poller that sleeps poll_interval_ms, then ends
//     when no window is open or the bridge is Off, else checks and repeats.
//   - run_census: the census of reads, sent as "shell://send-tools" only
//     when the generation and a running state held throughout.
//   - call_bridge_tool: the web application's listing or call; off states
//     answer at once without touching the client.
// Threads: every call from any thread except as the host demands; the
// spawn_* calls start threads through the host and return at once.
//
// Usage:
//   auto bridge = Bridge::create(host, {.client = {.program_version = "0.1.0"}});
//   (*bridge)->spawn_toggle_bridge();                    // tray
//   Json answer = (*bridge)->call_bridge_tool("read_nodes", arguments);
//   (*bridge)->stop_bridge_quietly();                    // quit path

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/clock.hpp"
#include "core/base/error.hpp"
#include "core/base/poisonable.hpp"
#include "core/bridge_tool/joined_run.hpp"
#include "core/bridge_tool/settings_state.hpp"
#include "core/mcp/bridge_client.hpp"
#include "core/supervisor/bridge_state.hpp"
#include "core/supervisor/launch_plan.hpp"
#include "platform/pipe_io.hpp"

namespace orlix::bridge_tool {

class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  // "shell://bridge-state" to every window; errors are the host's to drop.
  virtual void emit_bridge_state(const Json& payload) = 0;
  // Rebuilds the tray's menu from bridge_snapshot. Must return without
  // waiting for the UI thread: it is called under the control lock.
  virtual void refresh_tray_menu() = 0;
  // "shell://send-tools" to every window.
  virtual void emit_send_tools(const Json& payload) = 0;
  // A window labelled "settings" exists.
  virtual bool settings_window_open() = 0;
  virtual bool staad_installed() = 0;
  // The serve process's plan, made afresh at every start.
  virtual supervisor::LaunchPlan serve_plan() = 0;
  // Runs `body` on a new thread of its own; returns at once.
  virtual void start_thread(std::string_view name, std::function<void()> body) = 0;
};

struct BridgeOptions {
  mcp::ClientOptions client = {};
  base::Clock* clock = &base::system_clock();       // exchange deadlines, the stop's polls
  base::Clock* poll_clock = &base::system_clock();  // the poller's sleeps
  std::uint64_t poll_interval_ms = 10'000;
};

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  // Fails only when the interrupt event cannot be made.
  static base::Result<std::shared_ptr<Bridge>> create(std::shared_ptr<BridgeHost> host, BridgeOptions options);

  supervisor::BridgeState bridge_snapshot();
  void publish_bridge_state(const supervisor::BridgeState& state);

  void toggle_bridge();
  void spawn_toggle_bridge();
  void set_bridge_enabled(bool enabled);
  void stop_bridge_quietly();

  void spawn_bridge_check();
  void run_bridge_check();
  void watch_bridge();
  void release_bridge_watcher();

  void spawn_census();
  void run_census();

  DesktopSettingsState bridge_settings_state();
  Json call_bridge_tool(const std::optional<std::string>& tool, const std::optional<Json>& arguments);

 private:
  friend struct BridgeTestAccess;

  Bridge(std::shared_ptr<BridgeHost> host, BridgeOptions options, platform::WakeEvent interrupt);
  void start_bridge();  // control lock held
  void stop_bridge();   // control lock held
  void run_bridge_poller();
  // One check or census; the generation it acted on (nothing: the control
  // lock is unusable).
  std::optional<std::uint64_t> check_once();
  std::optional<std::uint64_t> census_once();

  std::shared_ptr<BridgeHost> host_;
  BridgeOptions options_;
  platform::WakeEvent interrupt_;  // set without any lock
  base::Poisonable<std::uint64_t> control_;
  base::Poisonable<std::uint64_t> watchers_;
  base::Poisonable<supervisor::BridgeState> state_;
  base::Poisonable<mcp::BridgeClient> client_;
  // The generation as of the last acting toggle or set, read without the
  // control lock by the requests of checks and censuses.
  std::atomic<std::uint64_t> generation_now_ = 0;
  JoinedRun checks_;
  JoinedRun censuses_;
  // Tests only: runs in a check or census after its read, before it looks
  // at the generation again, so a test can change the bridge in between.
  std::function<void()> after_read_for_tests_;
};

}  // namespace orlix::bridge_tool
