#pragma once
// The tool viewer's window set-up as its GUI tests build it: no hardening
// (no job exists), the real downloads folder and menu, and a heartbeat that
// never runs: its start signal is kept in `starts`, so sending it succeeds
// and nothing probes the page.
//
// Usage:
//   app::ToolWindowSetup setup = test_tool_window_setup("Beam", profile, at, record_, starts_);
//   GuiApp app(options, {}, [setup](fw::AppHandle& a) { return app::build_tool_window(a, setup); });
//
// Test thread; `starts` must outlive the application.

#include <memory>
#include <string>
#include <vector>

#include "app/tool_viewer/tool_window.hpp"
#include "core/tool/tool_protocol.hpp"

namespace orlix::testing_gui {

inline app::ToolWindowSetup test_tool_window_setup(std::string title, const std::string& profile,
                                                   const tool::ToolAddresses& at,
                                                   std::shared_ptr<const tool::HeartbeatRecord> record,
                                                   std::vector<tool::ToolReceiver<tool::StartSignal>>& starts) {
  return {
      .title = std::move(title),
      .profile_folder = profile,
      .origin = at.origin,
      .page_address = at.page,
      .heartbeat = std::move(record),
      .files = &platform::system_files(),
      .spawn_heartbeat = [&starts](tool::HeartbeatHooks, std::shared_ptr<const tool::HeartbeatRecord>)
          -> std::optional<tool::ToolSender<tool::StartSignal>> {
        auto [sender, receiver] = tool::make_tool_channel<tool::StartSignal>();
        starts.push_back(std::move(receiver));
        return std::move(sender);
      },
      .pin_heartbeat = {},
      .harden = {},
      .on_setup_failed = {},
  };
}

}  // namespace orlix::testing_gui
