/*
 * Runs the bridge's life: switching it, probing it, polling it, taking the census and answering
 * tool calls. Toggles and sets change the state under the control lock and raise the generation.
 * Checks and censuses note the generation, let go of the control lock for the slow exchange with
 * the client, then take it again and drop their result if the generation has moved. Every state
 * change passes through publish_bridge_state, which tells the windows and the tray.
 */
#include "core/bridge_tool/bridge.hpp"

#include "core/bridge_tool/send_request.hpp"
#include "core/bridge_tool/tool_results.hpp"
#include "core/supervisor/spawn_bridge.hpp"

namespace orlix::bridge_tool {

using supervisor::BridgeState;
using supervisor::BridgeStateKind;

base::Result<std::shared_ptr<Bridge>> Bridge::create(std::shared_ptr<BridgeHost> host, BridgeOptions options) {
  // Made before the object, so a failure here leaves no half-built Bridge behind.
  auto interrupt = platform::WakeEvent::create();
  if (!interrupt) return base::fail(std::move(interrupt.error().message));
  return std::shared_ptr<Bridge>(new Bridge(std::move(host), std::move(options), std::move(*interrupt)));
}

// client_ is built from options_ and the address of interrupt_. Members are initialised in the
// order of their declaration, so both must stay declared ahead of it in the class.
Bridge::Bridge(std::shared_ptr<BridgeHost> host, BridgeOptions options, platform::WakeEvent interrupt)
    : host_(std::move(host)),
      options_(std::move(options)),
      interrupt_(std::move(interrupt)),
      client_(std::in_place, options_.client, *options_.clock, &interrupt_) {}

BridgeState Bridge::bridge_snapshot() {
  auto state = state_.lock();
  if (!state) return BridgeState::off();
  return **state;
}

void Bridge::publish_bridge_state(const BridgeState& next) {
  // The lock ends with this if statement. The snapshot below locks the state again, and so does a
  // host that reads it to rebuild the tray menu.
  if (auto state = state_.lock()) {
    if (**state == next) return;
    **state = next;
  }
  // A poisoned state lock stores nothing, and the snapshot reads Off: the
  // pages and the tray still hear that.
  host_->emit_bridge_state(bridge_state_payload(bridge_snapshot()));
  host_->refresh_tray_menu();
}

void Bridge::start_bridge() {
  if (!host_->staad_installed()) return;
  publish_bridge_state(BridgeState::starting());
  const supervisor::LaunchPlan plan = host_->serve_plan();
  std::optional<std::string> failure;
  // A serve process that ends of itself is checked at once, so the state
  // does not stay Connected until the next check comes along.
  auto on_end = [weak = weak_from_this()] {
    // The weak pointer means this callback does not by itself keep the Bridge alive; once the
    // Bridge is gone it does nothing.
    if (auto self = weak.lock()) self->spawn_bridge_check();
  };
  {
    auto client = client_.lock();
    if (!client) return;
    // Cleared under the client lock, when no exchange is in flight. Left set by an earlier stop,
    // it would make check_once drop each probe of the new run.
    interrupt_.clear();
    if (auto started = (*client)->start(plan, std::move(on_end)); !started) {
      failure = supervisor::start_failure_text(plan.program, started.error().code);
    }
  }
  // Published only now because publishing takes the state lock, which must not be held together
  // with the client lock.
  if (failure) return publish_bridge_state(BridgeState::failed(std::move(*failure)));
  spawn_bridge_check();
}

void Bridge::stop_bridge() {
  // As on the quit path: the exchange holding the client lock ends now
  // rather than at its deadline. The next start clears it.
  interrupt_.signal();
  if (auto client = client_.lock()) (*client)->stop();
  publish_bridge_state(BridgeState::off());
}

void Bridge::toggle_bridge() {
  auto generation = control_.lock();
  if (!generation) return;
  // Raised before the state changes, so work begun earlier is recognised as stale: a check that
  // noted generation 4 drops its probe once this reads 5, even if the bridge is already running
  // again.
  generation_now_.store(++**generation);
  if (bridge_snapshot().kind() == BridgeStateKind::off) {
    start_bridge();
  } else {
    stop_bridge();
  }
}

void Bridge::spawn_toggle_bridge() {
  host_->start_thread("bridge-toggle", [self = shared_from_this()] { self->toggle_bridge(); });
}

void Bridge::set_bridge_enabled(bool enabled) {
  auto generation = control_.lock();
  if (!generation) return;
  // Compared before the generation is raised, so a set that changes nothing does not invalidate a
  // check in progress.
  if (bridge_snapshot().on() == enabled) return;
  generation_now_.store(++**generation);
  if (enabled) {
    start_bridge();
  } else {
    stop_bridge();
  }
}

void Bridge::stop_bridge_quietly() {
  // Set before the lock is taken: the exchange holding it ends at once
  // instead of running to its deadline while the program quits.
  interrupt_.signal();
  if (auto client = client_.lock()) (*client)->stop();
}

void Bridge::spawn_bridge_check() {
  if (!checks_.request(generation_now_.load())) return;
  host_->start_thread("bridge-check", [self = shared_from_this()] {
    // The work happens in the condition. finish is told which generation the run acted on and
    // answers whether a later request still needs another run.
    while (self->checks_.finish(self->check_once())) {
    }
  });
}

void Bridge::run_bridge_check() { (void)check_once(); }

std::optional<std::uint64_t> Bridge::check_once() {
  std::uint64_t seen_generation = 0;
  {
    auto generation = control_.lock();
    if (!generation) return std::nullopt;
    seen_generation = **generation;
    // The control lock is released after this block, so a toggle need not wait for the probe to
    // end.
    if (!bridge_snapshot().running()) return seen_generation;
  }
  BridgeState probed;
  {
    auto client = client_.lock();
    if (!client) return seen_generation;
    probed = (*client)->probe_model();
  }
  if (after_read_for_tests_) after_read_for_tests_();
  // A probe cut short by a stop says nothing about the bridge; the quit
  // path's stop moves no generation, so this is what drops it then.
  if (interrupt_.is_set()) return seen_generation;
  // Held until the function returns, so no toggle or set can come between this comparison and the
  // publishing of the result.
  auto generation = control_.lock();
  if (!generation || **generation != seen_generation) return seen_generation;
  const BridgeState current = bridge_snapshot();
  if (!current.running()) return seen_generation;
  const bool fresh = probed.kind() == BridgeStateKind::connected && current.kind() == BridgeStateKind::starting;
  publish_bridge_state(probed);
  if (fresh && host_->settings_window_open()) spawn_census();
  return seen_generation;
}

void Bridge::watch_bridge() {
  bool first = false;
  {
    auto count = watchers_.lock();
    if (!count) return;
    // The old count decides: only the step from 0 to 1 starts a poller.
    first = (**count)++ == 0;
  }
  if (first) host_->start_thread("bridge-poller", [self = shared_from_this()] { self->run_bridge_poller(); });
}

void Bridge::release_bridge_watcher() {
  auto count = watchers_.lock();
  // The count is unsigned, so a release without a matching watch would otherwise wrap round to a
  // huge number and look like open windows.
  if (count && **count > 0) --**count;
}

void Bridge::run_bridge_poller() {
  for (;;) {
    // Sleeps before the first check, so with the default interval that check comes ten seconds
    // after the poller starts.
    options_.poll_clock->sleep_ms(options_.poll_interval_ms);
    std::uint64_t open = 0;
    {
      auto count = watchers_.lock();
      if (!count) return;
      open = **count;
    }
    if (open == 0 || bridge_snapshot().kind() == BridgeStateKind::off) return;
    spawn_bridge_check();
  }
}

void Bridge::spawn_census() {
  if (!censuses_.request(generation_now_.load())) return;
  host_->start_thread("bridge-census", [self = shared_from_this()] {
    while (self->censuses_.finish(self->census_once())) {
    }
  });
}

void Bridge::run_census() { (void)census_once(); }

std::optional<std::uint64_t> Bridge::census_once() {
  std::uint64_t seen_generation = 0;
  {
    auto generation = control_.lock();
    if (!generation) return std::nullopt;
    seen_generation = **generation;
    if (!bridge_snapshot().running()) return seen_generation;
  }
  std::optional<std::vector<mcp::CensusTool>> census;
  {
    auto client = client_.lock();
    if (!client) return seen_generation;
    census = (*client)->read_census();
  }
  if (after_read_for_tests_) after_read_for_tests_();
  auto generation = control_.lock();
  // The same second look as in check_once, and an empty census is dropped too. The control lock
  // stays held while the tools are sent, so a toggle cannot switch the bridge off in between.
  if (!generation || **generation != seen_generation || !bridge_snapshot().running() || !census) {
    return seen_generation;
  }
  host_->emit_send_tools(census_json(*census));
  return seen_generation;
}

DesktopSettingsState Bridge::bridge_settings_state() {
  return settings_state_of(bridge_snapshot(), host_->staad_installed());
}

// Without a tool name this lists the tools, with one it calls that tool, and each failure is
// answered in the form that belongs to the request.
Json Bridge::call_bridge_tool(const std::optional<std::string>& tool, const std::optional<Json>& arguments) {
  if (!bridge_snapshot().running()) return tool ? call_failed_json(kBridgeOffText) : tools_off_json();
  // Waits for an exchange already in flight, since the client handles one at a time.
  auto client = client_.lock();
  if (!client) return tool ? call_failed_json(kBridgeSilentText) : tools_off_json();
  if (!tool) {
    auto tools = (*client)->list_tools();
    return tools ? tools_on_json(*tools) : tools_silent_json();
  }
  auto outcome = (*client)->call_tool(*tool, arguments ? &*arguments : nullptr);
  return outcome ? call_reply_json(*outcome) : call_failed_json(kBridgeSilentText);
}

}  // namespace orlix::bridge_tool
