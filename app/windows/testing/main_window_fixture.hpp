/*
 * Runs the main window inside a real application whose loop turns on its own thread, so that a
 * test can act as the user and then look at the outcome. start() builds the backends, the context
 * and the application in that order, launches the loop and waits for it to come up; stop() ends
 * the loop and joins the thread. In between, the test drives pages through driver_, reads requests
 * from tracing_ and messages from diagnostics(). Faults and saved settings have to be in place
 * before start(), because set-up already uses them.
 */
#pragma once
// A running application on the headless backend (behind TracingBackend) with
// Shell over a desktop.json in a fresh folder, the real application context,
// the opener plugin with a recording launcher, and set-up building the main
// window. The window-event hook captures the placement when `main` is asked
// to close, as the shell's own hook does.
//
// Usage:
//   class MyTest : public MainWindowFixture {};
//   TEST_F(MyTest, X) { ASSERT_TRUE(start()); page().press_key("main", {.key = "F11"}); }
//
// One test thread drives it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/context/app_context.hpp"
#include "app/shell/shell_state.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/testing/tracing_backend.hpp"
#include "core/shell/settings_file.hpp"
#include "framework/headless/headless_driver.hpp"
#include "framework/headless/headless_plugins.hpp"
#include "framework/plugins/opener.hpp"
#include "platform/files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app::testing {

inline constexpr std::string_view kOrigin = "https://app.orlix.example";
inline constexpr std::string_view kBlankUrl = "app://pages.invalid/blank.html";
inline constexpr std::string_view kWorkspaceUrl = "https://app.orlix.example/workspace";

class MainWindowFixture : public ::testing::Test {
 public:
  // The loop thread is joined first because the window was given the diagnostics stream. Closing
  // the stream updates the buffer pointer one last time, so the buffer is freed only after that;
  // freeing null is harmless when start() never ran.
  ~MainWindowFixture() override {
    stop();
    if (diagnostics_ != nullptr) std::fclose(diagnostics_);
    std::free(diagnostics_text_);
  }

  std::string settings_path() const { return folder_.path() + "/desktop.json"; }

  void save_settings(const shell::DesktopSettings& settings) {
    ASSERT_TRUE(shell::write_desktop_settings(platform::system_files(), settings_path(), settings));
  }

  // desktop.json as it is on disk now; nothing when there is no file.
  std::optional<shell::DesktopSettings> settings_on_disk() const {
    // A file that exists but does not parse also gives nothing, so an empty result alone does not
    // prove that the file is absent.
    std::FILE* file = std::fopen(settings_path().c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    auto parsed = shell::parse_desktop_settings(text);
    if (!parsed) return std::nullopt;
    return *parsed;
  }

  // Builds and runs; true when set-up succeeded.
  bool start(double scale = 1.0) {
    headless_ = std::make_shared<fw::HeadlessBackend>(fw::HeadlessOptions{.scale_factor = scale});
    tracing_ = std::make_shared<TracingBackend>(headless_);
    // Copies faults_ before the window exists, so even set-up can be made to fail. Changing
    // faults_ later has no effect; a running test calls tracing_->set_faults instead.
    tracing_->set_faults(faults_);
    driver_.emplace(headless_);
    // The stream grows its buffer on the heap and publishes the address and size only on a flush
    // or close.
    diagnostics_ = ::open_memstream(&diagnostics_text_, &diagnostics_size_);

    auto context = build_app_context(fw::EmbeddedPages{});
    if (!context) {
      ADD_FAILURE() << context.error().message;
      return false;
    }
    MainWindowOptions options{.diagnostics = diagnostics_,
                              .open_settings_window = [this](fw::AppHandle&) { ++settings_opened_; }};
    fw::AppBuilder builder;
    builder.plugin(std::make_unique<fw::OpenerPlugin>(launcher_))
        .setup([this, options](fw::AppHandle& app) -> base::Result<void> {
          // Shell is registered before the window is built, so build_main_window can already find
          // it in the application's state.
          app.manage(std::make_shared<Shell>(
              std::string(kOrigin), shell::ProxyConfig{},
              std::make_unique<shell::DesktopSettingsStore>(platform::system_files(), settings_path())));
          auto built = build_main_window(app, std::string(kOrigin), options);
          // Kept for start(), which returns it once the backend reports that it has started.
          setup_ok_ = built.has_value();
          return built;
        })
        .on_window_event([](fw::AppHandle& app, fw::Window& window, fw::WindowEvent& event) {
          if (event.kind() == fw::WindowEventKind::close_requested && window.label() == kMainWindowLabel)
            capture_main_placement(app, window);
        });
    auto app = builder.build(std::move(*context), tracing_);
    if (!app) {
      ADD_FAILURE() << app.error().message;
      return false;
    }
    // The application must sit in app_ before the thread starts, since the thread calls run()
    // through that member.
    app_.emplace(std::move(*app));
    runner_ = std::thread([this] { exit_code_ = app_->run(); });
    headless_->wait_until_started();
    return setup_ok_;
  }

  void stop() {
    // Makes a second call, or a call after a failed start(), do nothing: the thread is joinable
    // only between its launch and the join.
    if (!runner_.joinable()) return;
    headless_->quit(0);
    runner_.join();
  }

  fw::AppHandle handle() const { return app_->handle(); }
  fw::HeadlessDriver& page() { return *driver_; }
  fw::HeadlessWindowRecord main_record() {
    // Lets pending work finish first, so the record reflects what the test has just asked for. A
    // missing window fails the test but still yields an empty record.
    driver_->flush();
    auto record = driver_->window(kMainWindowLabel);
    EXPECT_TRUE(record.has_value());
    return record.value_or(fw::HeadlessWindowRecord{});
  }
  std::shared_ptr<fw::Window> main_window() const { return handle().get_window(kMainWindowLabel); }
  std::shared_ptr<Shell> shell() const { return handle().state<Shell>(); }

  std::string diagnostics() {
    if (diagnostics_ == nullptr) return {};
    // Without the flush the text and size would lag behind what has been written.
    std::fflush(diagnostics_);
    return std::string(diagnostics_text_, diagnostics_size_);
  }

  WindowFaults faults_{};
  std::shared_ptr<fw::RecordingLauncher> launcher_ = std::make_shared<fw::RecordingLauncher>();
  std::shared_ptr<fw::HeadlessBackend> headless_;
  std::shared_ptr<TracingBackend> tracing_;
  // Atomic because the callback may count on the loop's thread while the test reads.
  std::atomic<int> settings_opened_{0};

  // Declared before app_, so destruction in reverse order ends the application while its settings
  // folder still exists.
  orlix::testing::TempFolder folder_;
  std::optional<fw::HeadlessDriver> driver_;
  std::optional<fw::App> app_;
  std::thread runner_;
  // Stays -1 until run() returns; read it after stop(), whose join makes the loop thread's write
  // visible.
  int exit_code_ = -1;
  bool setup_ok_ = false;
  std::FILE* diagnostics_ = nullptr;
  char* diagnostics_text_ = nullptr;
  std::size_t diagnostics_size_ = 0;
};

}  // namespace orlix::app::testing
