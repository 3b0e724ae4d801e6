// Start-up order, the set-up hook, exit codes, managed state and UI marshalling.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "framework/app/app.hpp"
#include "framework/headless/headless_driver.hpp"
#include "framework/headless/headless_run.hpp"
#include "framework/headless/test_support.hpp"

namespace orlix::fw {
namespace {

// Pins down the life of an app from building to exit: work posted early waits for the loop, the
// set-up hook runs first on the UI thread, and a failure in it ends the run with its own exit
// code. It also covers calls that need a loop when none is running, state stored by type, and the
// resource folder. HeadlessRun supplies the UI thread, so the test thread can compare thread ids
// and wait for exit codes. This type serves as a sample of managed state.
struct Counter {
  std::atomic<int> value = 0;
};

// Posts to the UI thread while the application is being built, before run().
class EarlyPoster : public Plugin {
 public:
  // Holds references, so the list and the mutex must outlive the posted task as well as the
  // plugin.
  explicit EarlyPoster(std::vector<std::string>& order, std::mutex& m) : order_(order), m_(m) {}
  std::string_view name() const override { return "early"; }
  base::Result<PluginStart> initialize(AppHandle& app) override {
    // Plugins initialize before the loop runs, so this task sits in the queue until the set-up
    // hook has finished.
    app.run_on_ui([this] {
      std::lock_guard lock(m_);
      order_.push_back("posted before run");
    });
    return PluginStart::go_on;
  }

 private:
  std::vector<std::string>& order_;
  std::mutex& m_;
};

TEST(SetupTest, FailingSetupEndsTheStartWithCode101AndOneLine) {
  auto backend = std::make_shared<HeadlessBackend>();
  AppBuilder builder;
  builder.setup([](AppHandle& app) -> base::Result<void> {
    WindowOptions options;
    options.label = "main";
    // The window is created successfully first, so the failure below has to end a start that
    // already owns a window.
    ORLIX_TRY_VOID(app.create_window(options));
    return base::fail("the main window could not be built");
  });
  ::testing::internal::CaptureStderr();
  // The run starts and ends between the two capture calls, so the error line is caught whole and
  // any extra output would break the comparison.
  HeadlessRun run(std::move(builder), testing::test_context(), backend);
  int code = run.wait();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, kSetupFailedExitCode);
  EXPECT_EQ(err, "Test App: the set-up failed \xE2\x80\x94 the main window could not be built\n");
  EXPECT_FALSE(backend->running());
}

TEST(SetupTest, SetupRunsOnTheUiThreadBeforeAnythingElse) {
  std::mutex m;
  std::vector<std::string> order;
  std::thread::id setup_thread;
  auto backend = std::make_shared<HeadlessBackend>();
  AppBuilder builder;
  builder.plugin(std::make_unique<EarlyPoster>(order, m))
      .setup([&](AppHandle& app) -> base::Result<void> {
        // Remembered so that later checks can tell the UI thread from the test thread.
        setup_thread = std::this_thread::get_id();
        EXPECT_TRUE(app.on_ui_thread());
        // Waiting on the UI thread from the UI thread runs inline.
        auto inline_ran = app.run_on_ui_and_wait([&] { return std::this_thread::get_id(); });
        EXPECT_EQ(inline_ran.value(), setup_thread);
        std::lock_guard lock(m);
        order.push_back("setup");
        return {};
      });
  HeadlessRun run(std::move(builder), testing::test_context(), backend);
  ASSERT_TRUE(run.started());
  // Drains the queue, so that the early task has run before the order is read.
  HeadlessDriver(backend).flush();
  {
    std::lock_guard lock(m);
    EXPECT_EQ(order, (std::vector<std::string>{"setup", "posted before run"}));
  }
  // The loop has a thread of its own; without that, the cross-thread wait below would prove
  // nothing.
  EXPECT_NE(setup_thread, std::this_thread::get_id());
  // From another thread, the wait posts and returns the UI thread's answer.
  auto from_test = run.handle().run_on_ui_and_wait([] { return std::this_thread::get_id(); });
  EXPECT_EQ(from_test.value(), setup_thread);
  EXPECT_EQ(run.stop(3), 3);
}

TEST(SetupTest, WaitingOnAStoppedLoopFailsInsteadOfHanging) {
  auto backend = std::make_shared<HeadlessBackend>();
  HeadlessRun run(AppBuilder(), testing::test_context(), backend);
  // The handle is taken while the loop runs and used after it has stopped, as a late background
  // task might do.
  auto app = run.handle();
  EXPECT_EQ(run.stop(0), 0);
  auto late = app.run_on_ui_and_wait([] { return 1; });
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message, kUiLoopGone);
  EXPECT_FALSE(app.create_window({.label = "late"}).has_value());
}

// A plugin that wants a window before the loop runs gets an error, not a hang.
class TooEarly : public Plugin {
 public:
  std::string_view name() const override { return "too-early"; }
  base::Result<PluginStart> initialize(AppHandle& app) override {
    // The macro returns the window error from initialize, and build() passes it on with its
    // message intact.
    ORLIX_TRY_VOID(app.create_window({.label = "early"}));
    return PluginStart::go_on;
  }
};

TEST(SetupTest, WindowsBeforeTheLoopStartsAreRefused) {
  AppBuilder builder;
  builder.plugin(std::make_unique<TooEarly>());
  auto built = builder.build(testing::test_context(), std::make_shared<HeadlessBackend>());
  ASSERT_FALSE(built.has_value());
  // A loop that has not started gives the same error as one that has ended.
  EXPECT_EQ(built.error().message, kUiLoopGone);
}

TEST(SetupTest, ManagedStateByType) {
  auto backend = std::make_shared<HeadlessBackend>();
  auto counter = std::make_shared<Counter>();
  AppBuilder builder;
  builder.manage(counter);
  HeadlessRun run(std::move(builder), testing::test_context(), backend);
  auto app = run.handle();
  // Compares pointers: the app hands back the very object the builder was given, not a copy.
  EXPECT_EQ(app.state<Counter>(), counter);
  EXPECT_EQ(app.try_state<std::string>(), nullptr);
  // One value per type: a second Counter is refused with false, while a type not yet stored is
  // accepted.
  EXPECT_FALSE(app.manage(std::make_shared<Counter>()));
  EXPECT_TRUE(app.manage(std::make_shared<std::string>("x")));
  EXPECT_EQ(*app.state<std::string>(), "x");

  AppBuilder twice;
  twice.manage(std::make_shared<Counter>()).manage(std::make_shared<Counter>());
  // The builder's manage() calls chain without reporting, so the duplicate type shows up as a
  // failed build.
  auto failed = twice.build(testing::test_context(), std::make_shared<HeadlessBackend>());
  EXPECT_FALSE(failed.has_value());
}

TEST(SetupTest, TheResourceFolderIsTheProgramsOwnFolderUnlessTheBuilderNamesAnother) {
  HeadlessRun own(AppBuilder(), testing::test_context(), std::make_shared<HeadlessBackend>());
  auto folder = own.handle().resource_folder();
  ASSERT_TRUE(folder) << folder.error().message;
  // This test program is built into its source folder's build folder.
  EXPECT_TRUE(std::filesystem::equivalent(*folder, ORLIX_BINARY_DIR "/framework/headless")) << *folder;

  AppBuilder builder;
  builder.resource_folder("/opt/elsewhere");
  HeadlessRun named(std::move(builder), testing::test_context(), std::make_shared<HeadlessBackend>());
  EXPECT_EQ(named.handle().resource_folder(), "/opt/elsewhere");
}

TEST(SetupTest, ExitFromACommandTaskEndsTheRun) {
  auto backend = std::make_shared<HeadlessBackend>();
  HeadlessRun run(AppBuilder(), testing::test_context(), backend);
  auto app = run.handle();
  // The task copies the handle because it runs on another thread. wait() blocks until exit() ends
  // the loop and then returns its code.
  app.runtime().spawn([app] { app.exit(7); });
  EXPECT_EQ(run.wait(), 7);
}

}  // namespace
}  // namespace orlix::fw
