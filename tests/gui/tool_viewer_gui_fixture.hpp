#pragma once
// What every GUI test of the viewer's window stands on: the viewer's
// private addresses for one instance id, the deny-all proxy its engine
// sends every request to, a heartbeat record whose terminator records and
// whose clock is a fake, a profile folder; and the viewer's backend set-up
// around the test's own serve callback.
//
// Usage:
//   class MyGui : public ToolViewerGuiFixture {
//    protected:
//     MyGui() : ToolViewerGuiFixture("00112233445566778899aabbccddeeff") {}
//   };
//   auto options = app::gtk_viewer_backend_options(backend_setup(serve));
//
// The test thread builds it; the serve callback runs on the UI thread.

#include <gtest/gtest.h>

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
#include "testing/temp_folder.hpp"

namespace orlix::testing_gui {

class ToolViewerGuiFixture : public ::testing::Test {
 protected:
  explicit ToolViewerGuiFixture(std::string_view instance_id)
      : at_(tool::make_tool_addresses(instance_id)),
        responder_(tool::start_deny_all_listener()),
        record_(std::make_shared<const tool::HeartbeatRecord>(
            tool::HeartbeatRecord{.published = tool::make_deadline_cell(0),
                                  .table = nullptr,
                                  .print = tool::make_deadline_cell(0),
                                  .end = end_,
                                  .clock = clock_})) {}

  ~ToolViewerGuiFixture() override {
    if (responder_) responder_->stop->store(true);
  }

  // `proxy` replaces the deny-all responder.
  app::ToolBackendSetup backend_setup(decltype(app::ToolBackendSetup::serve) serve,
                                      std::optional<std::string> proxy = {}) {
    return {
        .scheme = at_.scheme,
        .serve = std::move(serve),
        .proxy = proxy.value_or("http://127.0.0.1:" + std::to_string(responder_ ? responder_->port : 0)),
        .profile_folder = profile_.path(),
        .origin = at_.origin,
        .on_engine_failed = [this] { end_.end_job(tool::ToolExit::browser_failed); },
    };
  }

  tool::ToolAddresses at_;
  base::Result<tool::DenyAllListener> responder_;
  tool::testing::RecordingTerminator end_;
  tool::FakeAwakeClock clock_;
  std::shared_ptr<const tool::HeartbeatRecord> record_;
  orlix::testing::TempFolder profile_;
};

}  // namespace orlix::testing_gui
