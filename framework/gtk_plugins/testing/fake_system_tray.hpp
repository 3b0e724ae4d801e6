#pragma once
// A panel's XEmbed system tray for GUI tests, in a process of its own as it
// would be (the orlix_fake_xembed_tray program): ready() once it owns the
// screen's tray selection; it ends with this object.
//
// Usage:
//   FakeSystemTray panel(ORLIX_FAKE_XEMBED_TRAY);
//   ASSERT_TRUE(panel.ready());
//
// One test thread; header-only, for the test programs that run it.

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace orlix::fw::gtk_plugins::testing {

class FakeSystemTray {
 public:
  explicit FakeSystemTray(std::string program) {
    auto child = platform::ChildProcess::spawn({.program = std::move(program),
                                                .inherit_environment = true,
                                                .stdin_mode = platform::Stdio::pipe,
                                                .stdout_mode = platform::Stdio::pipe,
                                                .stderr_mode = platform::Stdio::inherit});
    if (!child) return;
    child_.emplace(std::move(*child));
    platform::UniqueFd out = child_->take_stdout();
    char ready[6] = {};
    ready_ = ::read(out.get(), ready, 5) == 5 && std::string_view(ready) == "ready";
  }
  ~FakeSystemTray() {
    if (!child_) return;
    child_->close_stdin();
    if (!child_->wait_for(std::chrono::seconds(5)).value_or(std::nullopt)) {
      (void)child_->kill();
      (void)child_->wait();
    }
  }
  FakeSystemTray(const FakeSystemTray&) = delete;
  FakeSystemTray& operator=(const FakeSystemTray&) = delete;
  bool ready() const { return ready_; }

 private:
  std::optional<platform::ChildProcess> child_;
  bool ready_ = false;
};

}  // namespace orlix::fw::gtk_plugins::testing
