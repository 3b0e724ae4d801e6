// The STAAD bridge, until it lands: always Off, no tools, nowhere to keep a
// token.
#include <string>

#include "app/standins/standins.hpp"

namespace orlix::app {
namespace {

// The text token_state() shows; the other refusals in this class use kPartMissing instead.
constexpr std::string_view kNowhereToKeepToken = "This build has nowhere to keep a token";

// Holds no state, so calls may come in any order and from any thread. Since is_off() is true,
// on_window_event hides the main window on close only if the services are enabled; otherwise it
// quits.
class InertBridge final : public Bridge {
 public:
  void register_state(fw::AppHandle&) override {}
  bool is_off(fw::AppHandle&) override { return true; }
  void toggle_bridge(fw::AppHandle&) override {}
  void release_bridge_watcher(fw::AppHandle&) override {}
  void stop_bridge_quietly(fw::AppHandle&) override {}
  BridgeView bridge_view(fw::AppHandle&) override { return {}; }
  bool staad_installed() override { return false; }
  TokenState token_state() override { return {.line = std::string(kNowhereToKeepToken), .can_forget = false}; }
  void watch_bridge(fw::AppHandle&) override {}
  void spawn_bridge_check(fw::AppHandle&) override {}
  void set_bridge_enabled(fw::AppHandle&, bool) override {}
  Json bridge_settings_state(fw::AppHandle&) override {
    return Json{{"enabled", false}, {"available", false}, {"line", "Off"}, {"detail", nullptr}};
  }
  // The return type has no failure branch, so the refusal travels inside the Json as ok=false with
  // an error text.
  Json call_bridge_tool(fw::AppHandle&, const std::optional<std::string>&, const std::optional<Json>&) override {
    return Json{{"ok", false}, {"error", std::string(kPartMissing)}};
  }
  base::Result<void> store_bridge_token(const std::string&) override { return base::fail(std::string(kPartMissing)); }
  // Succeeds although storing fails: no token is ever kept here, so there is nothing left to
  // remove.
  base::Result<void> forget_bridge_token() override { return {}; }
  void emit_token_state(fw::AppHandle&) override {}
  // Refuses any payload without reading it, so no parsed request comes from here for run_send().
  base::Result<Json> parse_send_request(std::string_view) override { return base::fail(std::string(kPartMissing)); }
  void run_send(fw::AppHandle&, const Json&) override {}
  void spawn_census(fw::AppHandle&) override {}
};

}  // namespace

std::shared_ptr<Bridge> inert_bridge() { return std::make_shared<InertBridge>(); }

}  // namespace orlix::app
