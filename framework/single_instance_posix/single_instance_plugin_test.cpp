// The Unix channel behind the framework's single-instance plugin: a real
// later start, in a process of its own, reaches the first one's callback on
// its UI thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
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
        return true;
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

// Whether the first process takes a start is decided on its UI thread, and
// only a start taken there ends the later start with 0. One refused there,
// or one the quit overtook between the channel's read and the UI thread's
// turn, leaves the later start to wait for the first to end and run in its
// place (the probe's exit 4); the first does nothing with it.
TEST(UnixChannelPlugin, OnlyAStartTheUiThreadTookEndsTheLaterStart) {
  using namespace std::chrono_literals;
  struct Case {
    std::string_view name;
    bool takes;                  // the callback's answer
    bool quit_before_ui_turn;    // the quit begins after the read, before the UI thread's turn
    platform::ExitStatus later;  // the probe's end
    int handled;                 // starts the first process took
  };
  const Case cases[] = {
      {"taken on the UI thread", true, false, platform::ExitStatus::exited(0), 1},
      {"refused on the UI thread", false, false, platform::ExitStatus::exited(4), 0},
      {"the quit began before the UI thread's turn", true, true, platform::ExitStatus::exited(4), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlix::testing::TempFolder runtime;
    orlix::testing::TempFolder work;
    std::mutex mutex;
    std::condition_variable changed;
    int asked = 0;
    int handled = 0;
    // The first process's UI thread, held until the quit has begun.
    std::promise<void> ui_free;
    std::shared_future<void> ui_freed = ui_free.get_future().share();
    std::function<void()> begin_quit;
    auto channel = std::make_shared<UnixInstanceChannel>(SingleInstanceOptions{
        .app_id = "org.example.test",
        .env = [path = runtime.path()](std::string_view name) -> std::optional<std::string> {
          if (name == "XDG_RUNTIME_DIR") return path;
          return std::nullopt;
        },
        .after_passing_on =
            [&] {
              std::function<void()> quit;
              {
                std::lock_guard lock(mutex);
                quit = begin_quit;
              }
              if (quit) quit();
            }});
    AppBuilder builder;
    builder.plugin(std::make_unique<SingleInstancePlugin>(channel, std::vector<std::string>{"prog"}, "/",
                                                          [&](AppHandle&, std::vector<std::string>, std::string) {
                                                            std::lock_guard lock(mutex);
                                                            ++asked;
                                                            if (c.takes) ++handled;
                                                            changed.notify_all();
                                                            return c.takes;
                                                          }));
    HeadlessRun first(std::move(builder), fw::testing::test_context(), std::make_shared<HeadlessBackend>());
    ASSERT_TRUE(first.started()) << first.error()->message;
    if (c.quit_before_ui_turn) {
      ASSERT_TRUE(first.handle().run_on_ui([ui_freed] { (void)ui_freed.wait_for(20s); }));
      std::lock_guard lock(mutex);
      begin_quit = [&first, &ui_free, once = std::make_shared<std::once_flag>()] {
        std::call_once(*once, [&] {
          first.handle().state<orlix::fw::SingleInstance>()->refuse_hand_overs();
          ui_free.set_value();
        });
      };
    } else {
      ui_free.set_value();
    }

    auto later = platform::ChildProcess::spawn({.program = ORLIX_SINGLE_INSTANCE_PROBE,
                                                .arguments = {"org.example.test", "late.orlix"},
                                                .environment = {{"XDG_RUNTIME_DIR", runtime.path()}},
                                                .working_folder = work.path(),
                                                .stderr_mode = platform::Stdio::inherit});
    ASSERT_TRUE(later.has_value());
    if (c.quit_before_ui_turn) {
      // The quit began, then the UI thread had its turn with the start.
      ASSERT_EQ(ui_freed.wait_for(20s), std::future_status::ready);
      ASSERT_TRUE(first.handle().run_on_ui_and_wait([] {}));
    } else if (!c.takes) {
      // Asked again: it was told to wait, not confirmed.
      std::unique_lock lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return asked >= 2; }));
    }
    if (c.later != platform::ExitStatus::exited(0)) {
      // The first one's end lets the later start go on in its place.
      auto still = later->try_wait();
      ASSERT_TRUE(still.has_value());
      EXPECT_EQ(*still, std::nullopt) << "the later start ended while the first one ran";
      EXPECT_EQ(first.stop(0), 0);
    }
    auto ended = later->wait_for(20s);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, std::optional(c.later));
    if (c.later == platform::ExitStatus::exited(0)) {
      std::unique_lock lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return handled > 0; }));
      lock.unlock();
      EXPECT_EQ(first.stop(0), 0);
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(handled, c.handled);
    if (c.quit_before_ui_turn) {
      EXPECT_EQ(asked, 0) << "a start reached the callback after the quit began";
    }
  }
}

}  // namespace
}  // namespace orlix::fw::single_instance_posix
