/*
 * Connects named events to the seams. Each registration wraps a handler that first turns a weak
 * reference back into an application handle and then passes the event on. Slow work leaves the
 * handler: a send run gets its own thread, forgetting the token goes to the blocking pool and an
 * update check becomes a spawned task. Handlers capture copies of the seams they need, because
 * they outlive the call that registers them.
 */
#include "app/shell/shell_listeners.hpp"

#include <string>
#include <thread>
#include <vector>

#include "app/shell/quit.hpp"
#include "app/shell/shell_state.hpp"
#include "core/url/url.hpp"
#include "framework/plugins/deep_link.hpp"
#include "framework/plugins/opener.hpp"

namespace orlix::app {
namespace {

// Listeners keep a weak reference: the framework's listener table must not
// keep the application alive past its run.
template <class Body>
base::Result<void> listen(fw::AppHandle& app, std::string_view event, Body body) {
  std::weak_ptr<fw::AppCore> weak = app.core();
  ORLIX_TRY(fw::ListenerId id, app.listen(event, [weak, body = std::move(body)](const fw::Event& e) {
              // The lock fails once the application is gone, and the event is then ignored. While
              // the body runs, `core` keeps the application alive.
              auto core = weak.lock();
              if (!core) return;
              fw::AppHandle handle(core);
              body(handle, e);
            }));
  (void)id;
  return {};
}

std::optional<std::vector<std::string>> read_link_list(std::string_view payload_json) {
  const Json payload = Json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (!payload.is_array()) return std::nullopt;
  std::vector<std::string> links;
  for (const auto& item : payload) {
    if (!item.is_string()) return std::nullopt;
    const std::string& text = item.get_ref<const std::string&>();
    if (!url::Url::parse(text)) return std::nullopt;
    links.push_back(text);
  }
  return links;
}

}  // namespace

void on_deep_link(fw::AppHandle& app, const Seams& seams, std::string_view payload_json) {
  auto links = read_link_list(payload_json);
  if (!links) return;
  for (const auto& link : *links) seams.windows->open_sign_in_callback(app, link);
}

base::Result<void> register_send_listeners(fw::AppHandle& app, const Seams& seams) {
  ORLIX_TRY_VOID(listen(app, kSendRunEvent, [bridge = seams.bridge](fw::AppHandle& app, const fw::Event& e) {
    auto request = bridge->parse_send_request(e.payload_json);
    if (!request) return;
    // A run may take minutes and nobody waits for it; it owns what it uses.
    std::thread([bridge, app, request = std::move(*request)]() mutable { bridge->run_send(app, request); })
        .detach();
  }));
  ORLIX_TRY_VOID(listen(app, kSendCensusRequestEvent, [bridge = seams.bridge](fw::AppHandle& app, const fw::Event&) {
    bridge->spawn_census(app);
  }));
  return {};
}

// The first registration that fails returns its error at once; listeners registered before it stay
// in place.
base::Result<void> register_shell_listeners(fw::AppHandle& app, const Seams& seams) {
  // Through the link plugin's state: without the plugin there are no links.
  if (auto links = app.try_state<fw::DeepLinks>()) {
    ORLIX_TRY_VOID(listen(app, fw::kNewLinkEvent, [seams](fw::AppHandle& app, const fw::Event& e) {
      on_deep_link(app, seams, e.payload_json);
    }));
  }
  ORLIX_TRY_VOID(listen(app, kSignInCancelledEvent, [windows = seams.windows](fw::AppHandle& app, const fw::Event&) {
    windows->return_main_to(app, kSignInPath);
  }));
  ORLIX_TRY_VOID(listen(app, kBridgeToggleEvent, [bridge = seams.bridge](fw::AppHandle& app, const fw::Event&) {
    bridge->toggle_bridge(app);
  }));
  ORLIX_TRY_VOID(listen(app, kForgetTokenEvent, [bridge = seams.bridge](fw::AppHandle& app, const fw::Event&) {
    // The credential store may wait on D-Bus: never on the UI thread.
    (void)app.runtime().spawn_blocking([bridge, app]() mutable {
      (void)bridge->forget_bridge_token();
      // Runs whether or not the token could be forgotten, and before the emit, so the state goes
      // out only after both steps.
      set_bridge_base_url(app, std::nullopt);
      bridge->emit_token_state(app);
    });
  }));
  ORLIX_TRY_VOID(register_send_listeners(app, seams));
  ORLIX_TRY_VOID(listen(app, kDownloadDesktopEvent, [](fw::AppHandle& app, const fw::Event&) {
    if (auto opener = app.try_state<fw::Opener>()) (void)opener->open_url(kDownloadPageAddress);
  }));
  ORLIX_TRY_VOID(listen(app, kUpdateCheckEvent, [updates = seams.updates](fw::AppHandle& app, const fw::Event&) {
    // The task holds its own copies of the seam and the handle, since the handler returns without
    // waiting for it.
    app.runtime().spawn([updates, app]() mutable { updates->run_update_check(app); });
  }));
  ORLIX_TRY_VOID(listen(app, kUpdateDeferEvent, [windows = seams.windows](fw::AppHandle& app, const fw::Event&) {
    windows->close_update_window(app);
  }));
  ORLIX_TRY_VOID(listen(app, kUpdateAcceptEvent, [seams](fw::AppHandle& app, const fw::Event&) {
    quit_app(app, seams);
  }));
  return {};
}

}  // namespace orlix::app
