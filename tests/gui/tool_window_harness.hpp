#pragma once
// The tool viewer's window opened in-process on the real engine, as its
// set-up hook builds it, for GUI tests: the viewer's backend options on the
// private scheme serving `page`, the deny-all responder as its proxy, a
// recording terminator, a fake awake clock, a heartbeat that is never
// started (its start signal is kept, unread) and a temporary profile.
// A test may change the backend set-up and options and run its own step
// before the window is built.
//
// Usage:
//   ToolWindowHarness viewer("00112233445566778899aabbccddeeff");
//   ASSERT_TRUE(viewer.open({.page = html}));
//   auto seen = viewer.on_page("return document.title;");
//
// One test thread drives it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/tool_viewer/viewer_parts.hpp"
#include "core/tool/awake_clock.hpp"
#include "core/tool/deny_all_responder.hpp"
#include "core/tool/heartbeat.hpp"
#include "core/tool/testing/recording_terminator.hpp"
#include "core/tool/tool_protocol.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "testing/temp_folder.hpp"
#include "tests/gui/gui_app.hpp"

namespace orlix::testing_gui {

struct ToolWindowOpening {
  std::string page;
  std::string title = "Tool \xE2\x80\x94 Orlix tool";
  std::function<void(app::ToolBackendSetup&)> setup_backend{};
  std::function<void(fw::gtk::GtkBackendOptions&)> adjust_options{};
  // On the UI thread, before the window is built.
  std::function<void(fw::AppHandle&)> before_window{};
};

class ToolWindowHarness {
 public:
  explicit ToolWindowHarness(std::string_view instance_id, std::uint64_t now_ms = 1'000'000);
  ~ToolWindowHarness();
  ToolWindowHarness(const ToolWindowHarness&) = delete;
  ToolWindowHarness& operator=(const ToolWindowHarness&) = delete;

  // The window is built and the page navigated to (not necessarily shown).
  base::Result<void> open(ToolWindowOpening opening);
  GuiApp& app() { return *app_; }

  // The page's answer to `body` (an async function body) once the tool page
  // is the document. A script sent while about:blank is being replaced may
  // never answer: such a run is given up after a few seconds and sent again.
  base::Result<Json> on_page(std::string_view body);

  const tool::ToolAddresses at;
  base::Result<tool::DenyAllListener> responder;
  tool::testing::RecordingTerminator end;
  tool::FakeAwakeClock clock;
  const std::shared_ptr<const tool::HeartbeatRecord> record;
  orlix::testing::TempFolder profile;

 private:
  std::optional<tool::ToolReceiver<tool::StartSignal>> start_;
  std::unique_ptr<GuiApp> app_;
};

}  // namespace orlix::testing_gui
