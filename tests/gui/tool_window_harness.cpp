/*
 * Opens the tool viewer's window on the real engine for a test and runs scripts in its page. The
 * constructor prepares the addresses, a deny-all proxy and a heartbeat record; open() builds the
 * backend and window setups from them, lets the caller adjust the backend, and starts the app.
 * on_page() may be called only after open() has succeeded. Engine failures and window events both
 * reach `end`, where a test can see them.
 */
#include "tests/gui/tool_window_harness.hpp"

#include <chrono>
#include <utility>

#include "app/tool_viewer/tool_window.hpp"
#include "app/tool_viewer_gtk.hpp"
#include "core/tool/lease_table.hpp"
#include "tests/gui/page_script.hpp"

namespace orlix::testing_gui {

// A proxy that fails to start is kept as an error in `responder`, and open() reports it.
ToolWindowHarness::ToolWindowHarness(std::string_view instance_id, std::uint64_t now_ms)
    : at(tool::make_tool_addresses(instance_id)),
      responder(tool::start_deny_all_listener()),
      clock(now_ms),
      record(std::make_shared<const tool::HeartbeatRecord>(
          tool::HeartbeatRecord{.published = tool::make_deadline_cell(0),
                                .table = nullptr,
                                .print = tool::make_deadline_cell(0),
                                .end = end,
                                .clock = clock})) {}

// The app stops first, while the proxy and the members its callbacks use still exist. `app_` is
// null if open() never got as far as creating it.
ToolWindowHarness::~ToolWindowHarness() {
  if (app_) app_->stop();
  if (responder) responder->stop->store(true);
}

base::Result<void> ToolWindowHarness::open(ToolWindowOpening opening) {
  if (!responder) return std::unexpected(responder.error());
  const tool::ToolProtocolState state{.scheme_form = at.scheme_form,
                                      .page = std::make_shared<const std::string>(std::move(opening.page))};
  app::ToolBackendSetup backend_setup{
      .scheme = at.scheme,
      .serve = [state](std::string_view label, std::string_view method,
                       std::string_view uri) { return tool::serve_tool_protocol(state, label, method, uri); },
      .proxy = "http://127.0.0.1:" + std::to_string(responder->port),
      .profile_folder = profile.path(),
      .origin = at.origin,
      .on_engine_failed = [this] { end.end_job(tool::ToolExit::browser_failed); },
  };
  // This hook changes the setup before the options are derived from it; `adjust_options` below
  // changes the finished options.
  if (opening.setup_backend) opening.setup_backend(backend_setup);
  fw::gtk::GtkBackendOptions options = app::gtk_viewer_backend_options(backend_setup);
  if (opening.adjust_options) opening.adjust_options(options);
  app::ToolWindowSetup setup{
      .title = std::move(opening.title),
      .profile_folder = profile.path(),
      .origin = at.origin,
      .page_address = at.page,
      .heartbeat = record,
      .files = &platform::system_files(),
      .spawn_heartbeat = [this](tool::HeartbeatHooks, std::shared_ptr<const tool::HeartbeatRecord>)
          -> std::optional<tool::ToolSender<tool::StartSignal>> {
        // The test keeps the receiving end in `start_` and the viewer gets the sender, so no real
        // heartbeat runs.
        auto [sender, receiver] = tool::make_tool_channel<tool::StartSignal>();
        start_.emplace(std::move(receiver));
        // A structured binding is not moved implicitly on return, hence the explicit move.
        return std::move(sender);
      },
      .pin_heartbeat = {},
      .harden = {},
  };
  app_ = std::make_unique<GuiApp>(
      std::move(options), fw::AppContext{},
      [setup, before = std::move(opening.before_window)](fw::AppHandle& app) {
        if (before) before(app);
        return app::build_tool_window(app, setup);
      },
      app::refuse_tool_commands,
      [this](fw::AppHandle&, fw::Window& window, fw::WindowEvent& event) {
        app::on_tool_window_event(end, window, event);
      });
  if (!app_->started()) return base::fail(app_->error());
  return {};
}

base::Result<Json> ToolWindowHarness::on_page(std::string_view body) {
  const std::string script =
      "if (location.href !== '" + at.page + "') return {blank: true};\n" + std::string(body);
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto value = run_page_script(*app_, std::string(tool::kToolViewerLabel), script, std::chrono::seconds(3));
    if (value && !(value->is_object() && value->contains("blank"))) return value;
    // Errors count as a document swap in progress until attempt 151; after that they are returned.
    if (!value && attempt > 150) return value;
  }
  return base::fail("the tool page never became the document");
}

}  // namespace orlix::testing_gui
