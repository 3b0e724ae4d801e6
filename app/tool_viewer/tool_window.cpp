#include "app/tool_viewer/tool_window.hpp"

#include <utility>

#include "app/tool_viewer/tool_window_options.hpp"
#include "core/tool/tool_menu.hpp"
#include "core/tool/tool_protocol.hpp"

namespace orlix::app {
namespace {

// The heartbeat's probe, run in the page through the window. Held weakly:
// a probe that outlives the window fails like a page that never answers.
// A failed probe is reported one turn of the UI loop later: when the web
// process dies, WebKit fails the script in flight in the same dispatch in
// which it then tells the backend the process ended, and that end (127)
// must be the one that decides the viewer's exit, not the unanswered
// probe (124).
class WindowProbe final : public tool::ToolProbeTarget {
 public:
  WindowProbe(std::weak_ptr<fw::Window> window, fw::AppHandle app)
      : window_(std::move(window)), app_(std::move(app)) {}

  bool run_probe_script(std::string_view script, tool::ProbeCompletion done) override {
    auto window = window_.lock();
    if (!window) return false;
    auto started =
        window->evaluate_script(script,
                                [app = app_, done = std::move(done)](base::Result<std::string> json) mutable {
                                  if (json) return done(0, std::move(*json));
                                  auto failed = std::make_shared<tool::ProbeCompletion>(std::move(done));
                                  if (!app.run_on_ui([failed] { (*failed)(1, std::string()); }))
                                    (*failed)(1, std::string());
                                });
    return started.has_value();
  }

 private:
  std::weak_ptr<fw::Window> window_;
  fw::AppHandle app_;
};

fw::MenuItem with_accelerator(fw::MenuItem item, std::string accelerator) {
  item.accelerator = std::move(accelerator);
  return item;
}

base::Result<void> make_downloads_folder(platform::Files& files, const std::string& profile_folder) {
  auto made =
      files.mkdir_at(platform::kCurrentFolder, profile_folder + "/" + std::string(kToolDownloadsFolder), 0700);
  if (!made) return std::unexpected(base::Error(made.error()));
  return {};
}

}  // namespace

fw::Menu tool_menu() {
  return fw::Menu{.items = {
                      with_accelerator(fw::MenuItem::item(std::string(tool::kToolPrintItem),
                                                          std::string(tool::kToolPrintLabel)),
                                       "Ctrl+P"),
                      with_accelerator(fw::MenuItem::item(std::string(tool::kToolStopItem),
                                                          std::string(tool::kToolStopLabel)),
                                       "Esc"),
                  }};
}

namespace {

// Everything after the hardening, in order; a failure is the set-up's, and
// leaves the page unanswered.
base::Result<void> finish_hardened_window(fw::AppHandle& app, fw::Window& window, const ToolWindowSetup& setup,
                                          tool::ToolPageHold* hold) {
  const std::shared_ptr<fw::Window> shown = window.shared_from_this();
  ORLIX_TRY_VOID(make_downloads_folder(*setup.files, setup.profile_folder));
  ORLIX_TRY_VOID(window.set_menu(tool_menu()));

  tool::HeartbeatHooks hooks{
      .pin = setup.pin_heartbeat,
      .post_to_ui = [app](std::move_only_function<void()> fn) { return app.run_on_ui(std::move(fn)); },
      .target = std::make_shared<WindowProbe>(shown, app),
  };
  auto start = setup.spawn_heartbeat(std::move(hooks), setup.heartbeat);
  if (!start) return base::fail("The isolated tool's heartbeat did not start.");
  if (hold != nullptr) hold->release();
  tool::signal_tool_heartbeat_start(std::move(*start), setup.heartbeat->end);
  return {};
}

void fail_setup(fw::AppHandle& app, const ToolWindowSetup& setup, const base::Error& error) {
  if (setup.on_setup_failed) setup.on_setup_failed(error);
  app.exit(fw::kSetupFailedExitCode);
}

// Everything after the engine asked for the page. Without hardening it
// answers at once; with it, the steps after it run on its answer, and their
// failure ends the set-up there.
base::Result<void> finish_tool_window(fw::AppHandle& app, fw::Window& window, const ToolWindowSetup& setup,
                                      std::shared_ptr<tool::ToolPageHold> hold) {
  if (!setup.harden) return finish_hardened_window(app, window, setup, hold.get());
  setup.harden(app, window,
               [app, setup, hold,
                weak =
                    std::weak_ptr<fw::Window>(window.shared_from_this())](base::Result<void> hardened) mutable {
                 const std::shared_ptr<fw::Window> shown = weak.lock();
                 if (!shown) return;
                 if (hardened) hardened = finish_hardened_window(app, *shown, setup, hold.get());
                 if (!hardened) fail_setup(app, setup, hardened.error());
               });
  return {};
}

}  // namespace

base::Result<void> build_tool_window(fw::AppHandle& app, const ToolWindowSetup& setup) {
  const std::shared_ptr<const tool::HeartbeatRecord> record = setup.heartbeat;
  auto gate = std::make_shared<tool::ToolNavigationGate>(setup.origin);
  ORLIX_TRY(const std::shared_ptr<fw::Window> window,
            app.create_window(tool_window_options(setup, gate, record)));
  if (!setup.page_hold) return finish_tool_window(app, *window, setup, nullptr);

  // The rest waits for the engine to ask for the page: its processes then
  // exist, so the hardening can find and bind them while the engine waits
  // for the answer, which goes out only after it. Posted: the engine's
  // request is still being handed over when the hold reports it. The hook
  // belongs to the hold until then, so it holds the hold only weakly.
  ToolWindowSetup rest = setup;
  rest.page_hold.reset();
  setup.page_hold->when_first_asked([app, rest, hold = std::weak_ptr<tool::ToolPageHold>(setup.page_hold),
                                     weak = std::weak_ptr<fw::Window>(window)] {
    (void)app.run_on_ui([app, rest, hold, weak]() mutable {
      const std::shared_ptr<fw::Window> shown = weak.lock();
      const std::shared_ptr<tool::ToolPageHold> held = hold.lock();
      if (!shown || !held) return;
      auto finished = finish_tool_window(app, *shown, rest, held);
      if (!finished) fail_setup(app, rest, finished.error());
    });
  });
  return {};
}

bool refuse_tool_commands(fw::Invoke& call) {
  call.responder.reject(tool::kNoNativeCommands);
  return true;
}

void on_tool_window_event(tool::ToolTerminator& end, fw::Window& window, fw::WindowEvent& event) {
  if (window.label() != tool::kToolViewerLabel || event.kind() != fw::WindowEventKind::close_requested) return;
  event.prevent_close();
  tool::stop_tool_job(end, "close");
}

}  // namespace orlix::app
