// The Unix channel behind the framework's single-instance plugin: a real
// later start, in a process of its own, reaches the first one's callback on
// its UI thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "framework/single_instance_posix/single_instance.hpp"
#include "framework/headless/headless_run.hpp"
#include "framework/headless/test_support.hpp"
#include "platform/process.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::fw::single_instance_posix {
namespace {

TEST(UnixChannelPlugin, ALaterStartReachesTheCallbackOnTheUiThread) {
  orlix::testing::TempFolder runtime;
  orlix::testing::TempFolder work;
  auto channel = std::make_shared<UnixInstanceChannel>(SingleInstanceOptions{
      .app_id = "org.example.test",
      .env = [path = runtime.path()](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_RUNTIME_DIR") return path;
        return std::nullopt;
      }});

  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::pair<std::vector<std::string>, std::string>> got;
  bool on_ui = false;
  AppBuilder builder;
  builder.plugin(std::make_unique<SingleInstancePlugin>(
      channel, std::vector<std::string>{"prog"}, "/",
      [&](AppHandle& app, std::vector<std::string> argv, std::string cwd) {
        std::lock_guard lock(mutex);
        on_ui = app.on_ui_thread();
        got.emplace(std::move(argv), std::move(cwd));
        arrived.notify_all();
      }));
  HeadlessRun first(std::move(builder), fw::testing::test_context(), std::make_shared<HeadlessBackend>());
  ASSERT_TRUE(first.started()) << first.error()->message;

  auto later = platform::ChildProcess::spawn({.program = ORLIX_SINGLE_INSTANCE_PROBE,
                                              .arguments = {"org.example.test", "orlix://auth/callback?code=1"},
                                              .environment = {{"XDG_RUNTIME_DIR", runtime.path()}},
                                              .working_folder = work.path(),
                                              .stderr_mode = platform::Stdio::inherit});
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->wait().value(), platform::ExitStatus::exited(0));

  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); }));
  EXPECT_EQ(got->first, (std::vector<std::string>{ORLIX_SINGLE_INSTANCE_PROBE, "orlix://auth/callback?code=1"}));
  EXPECT_EQ(got->second, work.path());
  EXPECT_TRUE(on_ui);
  lock.unlock();
  EXPECT_EQ(first.stop(0), 0);
}

}  // namespace
}  // namespace orlix::fw::single_instance_posix
