// The plugin seams with their headless stand-ins.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "framework/acl/glob.hpp"
#include "framework/headless/headless_driver.hpp"
#include "framework/headless/headless_plugins.hpp"
#include "framework/headless/headless_run.hpp"
#include "framework/headless/test_support.hpp"
#include "framework/plugins/deep_link.hpp"

namespace orlix::fw {
namespace {

// Set-up hook for tests that call from a page: it opens the window "main" that they name in
// invoke(). A window that cannot be created fails the set-up.
base::Result<void> open_main(AppHandle& app) {
  WindowOptions options;
  options.label = "main";
  options.url = testing::kLocalUrl;
  ORLIX_TRY_VOID(app.create_window(options));
  return {};
}

// Two applications share one hub and so act as two starts by the same user. The later one must
// pass its arguments and working directory to the first, then exit with 0 without running its own
// set-up hook.
TEST(SingleInstanceTest, SecondStartHandsOverAndEndsQuietly) {
  auto hub = std::make_shared<FakeInstanceHub>();
  // Guards got and on_ui, which the callback writes on the first application's thread and the test
  // reads on its own.
  std::mutex m;
  std::vector<std::pair<std::vector<std::string>, std::string>> got;
  bool on_ui = false;
  auto first_backend = std::make_shared<HeadlessBackend>();
  AppBuilder first;
  first.plugin(std::make_unique<SingleInstancePlugin>(
      hub->channel(), std::vector<std::string>{"prog"}, "/home/a",
      [&](AppHandle& app, std::vector<std::string> argv, std::string cwd) {
        std::lock_guard lock(m);
        on_ui = app.on_ui_thread();
        got.emplace_back(std::move(argv), std::move(cwd));
        return true;
      }));
  HeadlessRun primary(std::move(first), testing::test_context(), first_backend);
  ASSERT_TRUE(primary.started());

  bool second_setup_ran = false;
  AppBuilder second;
  second
      .plugin(std::make_unique<SingleInstancePlugin>(hub->channel(),
                                                     std::vector<std::string>{"prog", "notes:open?x=1"}, "/work",
                                                     [](AppHandle&, std::vector<std::string>, std::string) {
                                                       return true;
                                                     }))
      .setup([&](AppHandle&) -> base::Result<void> {
        second_setup_ran = true;
        return {};
      });
  HeadlessRun later(std::move(second), testing::test_context(), std::make_shared<HeadlessBackend>());
  // started() says that the build succeeded, which holds for a start that hands over as well. That
  // it ended shows in the exit code and in the hook that did not run.
  ASSERT_TRUE(later.started());
  EXPECT_EQ(later.wait(), 0);
  EXPECT_FALSE(second_setup_ran);

  // The callback runs on the first application's UI thread, so work queued there has to be done
  // before its results are read.
  HeadlessDriver(first_backend).flush();
  {
    std::lock_guard lock(m);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, (std::vector<std::string>{"prog", "notes:open?x=1"}));
    EXPECT_EQ(got[0].second, "/work");
    EXPECT_TRUE(on_ui);
  }
  EXPECT_EQ(primary.stop(0), 0);
  // The first process is gone: the next start is the first again.
  bool claimed = false;
  auto third_channel = hub->channel();
  // claim() gives true to the channel that becomes the holder. Its callback is for later
  // hand-overs, and none follows here.
  EXPECT_TRUE(third_channel->claim([&](auto, auto, auto) { claimed = true; }).value());
}

// The first start on its way out takes no hand-over: a later start waits
// for it to end, then runs its own set-up as the first start.
TEST(SingleInstanceTest, ALaterStartWaitsForAQuittingFirstAndRunsInItsPlace) {
  auto hub = std::make_shared<FakeInstanceHub>();
  // Atomic because the callback would run on the first application's thread while the test reads
  // the count from another.
  std::atomic<int> first_got{0};
  AppBuilder first;
  first.plugin(std::make_unique<SingleInstancePlugin>(hub->channel(), std::vector<std::string>{"prog"}, "/home/a",
                                                      [&](AppHandle&, std::vector<std::string>, std::string) {
                                                        ++first_got;
                                                        return true;
                                                      }));
  // Held by pointer so that the test can destroy the first application while the later one is
  // still waiting.
  auto primary = std::make_unique<HeadlessRun>(std::move(first), testing::test_context(),
                                               std::make_shared<HeadlessBackend>());
  ASSERT_TRUE(primary->started());
  auto instance = primary->handle().try_state<SingleInstance>();
  ASSERT_TRUE(instance);
  // No earlier holder was waited for, so this start did not take over. The later start gives the
  // opposite answer below.
  EXPECT_FALSE(instance->took_over());
  instance->refuse_hand_overs();
  // Drops the test's own hold on the state, so that it does not outlast the application it came
  // from.
  instance.reset();

  std::atomic<bool> second_setup_ran{false};
  // The constructor of HeadlessRun blocks while the later start waits for the holder, so it needs
  // a thread of its own. The finished run comes back through the future.
  auto later = std::async(std::launch::async, [&] {
    AppBuilder second;
    second
        .plugin(std::make_unique<SingleInstancePlugin>(
            hub->channel(), std::vector<std::string>{"prog", "notes:open?x=1"}, "/work",
            [](AppHandle&, std::vector<std::string>, std::string) { return true; }))
        .setup([&](AppHandle&) -> base::Result<void> {
          second_setup_ran = true;
          return {};
        });
    return std::make_unique<HeadlessRun>(std::move(second), testing::test_context(),
                                         std::make_shared<HeadlessBackend>());
  });
  // Still waiting after 300 ms, well inside the hub's default quit patience of 10,000 ms, so the
  // wait can have neither succeeded nor run out yet.
  EXPECT_EQ(later.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(second_setup_ran);

  EXPECT_EQ(primary->stop(0), 0);
  // stop() ended the loop; this also destroys the App and what it owns, so nothing of the first
  // start is left to wait for.
  primary.reset();
  // The ten seconds are an upper bound that keeps a hang from blocking get(), not an expected
  // delay.
  ASSERT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto run = later.get();
  ASSERT_TRUE(run->started());
  EXPECT_TRUE(second_setup_ran);
  EXPECT_TRUE(run->handle().state<SingleInstance>()->took_over());
  // The waiting start ran in the first one's place, so its arguments must not have reached the
  // first one's callback as well.
  EXPECT_EQ(first_got, 0);
  EXPECT_EQ(run->stop(0), 0);
}

// The holder refuses hand-overs but stays alive, so the later start has to give up when the quit
// patience runs out and fail its build.
TEST(SingleInstanceTest, AFirstThatNeverEndsItsQuitFailsTheLaterStartAtTheLimit) {
  auto hub = std::make_shared<FakeInstanceHub>();
  // Shortens the default of ten seconds, which the test would otherwise sit through.
  hub->set_quit_patience(std::chrono::milliseconds(100));
  // A bare channel plays the holder without an application. It lives to the end of the test, so
  // the claim is not released while the later start waits.
  auto first = hub->channel();
  ASSERT_TRUE(first->claim([](auto, auto, auto) {}).value());
  first->refuse_hand_overs();
  AppBuilder second;
  second.plugin(std::make_unique<SingleInstancePlugin>(hub->channel(), std::vector<std::string>{"prog"}, "/",
                                                       [](AppHandle&, std::vector<std::string>, std::string) {
                                                         return true;
                                                       }));
  HeadlessRun later(std::move(second), testing::test_context(), std::make_shared<HeadlessBackend>());
  // The error comes from build(), so no App exists and handle() must not be called on this run.
  EXPECT_FALSE(later.started());
  ASSERT_TRUE(later.error().has_value());
  EXPECT_NE(later.error()->message.find("The running instance of the program did not end."), std::string::npos)
      << later.error()->message;
}

// Covers the parsing of arguments alone first, then a running application that gets links at
// launch and more of them afterwards.
TEST(DeepLinkTest, LinksFromArgumentsAndForwardedOnes) {
  EXPECT_EQ(links_in_arguments({"notes:skip-program-name", "NOTES://auth?code=1", "file.txt",
                                "https://x.example/", "notes:", "other:a"},
                               {"notes"}),
            (std::vector<std::string>{"notes://auth?code=1", "notes:"}));

  auto backend = std::make_shared<HeadlessBackend>();
  std::mutex m;
  std::vector<std::string> payloads;
  AppBuilder builder;
  builder.plugin(std::make_unique<DeepLinkPlugin>(std::vector<std::string>{"notes"},
                                                  std::vector<std::string>{"prog", "notes://first"}))
      .setup([&](AppHandle& app) -> base::Result<void> {
        ORLIX_TRY_VOID(app.listen(kNewLinkEvent, [&](const Event& e) {
          std::lock_guard lock(m);
          payloads.push_back(e.payload_json);
        }));
        return {};
      });
  HeadlessRun run(std::move(builder), testing::test_context(), backend);
  auto links = run.handle().state<DeepLinks>();
  // The link from the launch arguments is there to be read without an event: the payloads checked
  // at the end do not contain it.
  EXPECT_EQ(links->current(), std::vector<std::string>{"notes://first"});
  // Arguments without a link give an empty list and raise no event, which the single payload below
  // confirms.
  EXPECT_TRUE(links->handle_cli_arguments({"prog", "--flag"}).empty());
  // Two links in one call make one event whose payload is an array of both, in argument order.
  links->handle_cli_arguments({"prog", "notes://cb?code=2", "notes://cb?code=3"});
  HeadlessDriver(backend).flush();
  std::lock_guard lock(m);
  EXPECT_EQ(payloads, std::vector<std::string>{R"(["notes://cb?code=2","notes://cb?code=3"])"});
}

TEST(OpenerTest, GlobScopeDecides) {
  acl::Scope scope{{acl::Json{{"url", "https://*"}}, acl::Json{{"url", "mailto:*"}}},
                   {acl::Json{{"url", "https://blocked.example/*"}}}};
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.com/", true},         {"mailto:a@b.example", true},
      {"http://example.com/", false},         {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},         {"https://blocked.example/x", false},
      {"tel:123", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_scope_allows(scope, c.url), c.ok) << c.url;
  // The first star takes "XX" and the second "YYc" up to its last letter. Without that final "c"
  // the next pattern fails, because a match has to cover the whole text; a lone star also matches
  // empty text.
  EXPECT_TRUE(acl::glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(acl::glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(acl::glob_match("*", ""));
}

// The same rules must hold for a call from the program and for one from a page. The launcher's
// list shows which addresses got through.
TEST(OpenerTest, ProgramAndPageCallsAreCheckedAgainstTheGlobalScope) {
  auto launcher = std::make_shared<RecordingLauncher>();
  auto backend = std::make_shared<HeadlessBackend>();
  AppBuilder builder;
  builder.plugin(std::make_unique<OpenerPlugin>(launcher)).setup(open_main);
  HeadlessRun run(std::move(builder), testing::test_context(), backend);
  HeadlessDriver page(backend);
  auto opener = run.handle().state<Opener>();
  EXPECT_TRUE(opener->open_url("HTTPS://Example.com/download").has_value());
  auto refused = opener->open_url("file:///etc/passwd");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "The opener is not allowed to open file:///etc/passwd.");
  // Text that is not an address is an error of its own, before anything is launched.
  EXPECT_FALSE(opener->open_url("not a url").has_value());

  EXPECT_TRUE(page.invoke("main", "plugin:opener|open_url", R"({"url":"mailto:a@b.example"})")->ok);
  // The address alone would be allowed. Naming a program to open it with is what makes the call
  // fail.
  auto with = page.invoke("main", "plugin:opener|open_url",
                          R"({"url":"https://example.com/","with":"/bin/sh"})");
  EXPECT_FALSE(with->ok);
  EXPECT_FALSE(page.invoke("main", "plugin:opener|open_url", R"({"url":"javascript:x"})")->ok);
  EXPECT_EQ(launcher->launched(),
            (std::vector<std::string>{"https://example.com/download", "mailto:a@b.example"}));
}

// Answers are used up in the order they were queued, whichever thread asks, so the calls below
// must follow the order of the script.
TEST(DialogsTest, ScriptedAnswersFromTheBlockingPool) {
  auto dialogs = std::make_shared<ScriptedDialogs>();
  dialogs->script_folder("/home/u/work");
  dialogs->script_folder(std::nullopt);
  dialogs->script_folder_address("sftp://host/work");
  dialogs->script_message(MessageAnswer::yes);
  auto backend = std::make_shared<HeadlessBackend>();
  AppBuilder builder;
  builder.plugin(std::make_unique<DialogPlugin>(dialogs));
  HeadlessRun run(std::move(builder), testing::test_context(), backend);
  auto app = run.handle();
  // The picker is called through the application's state on a blocking thread, and get() waits for
  // its answer.
  auto picked = app.runtime()
                    .spawn_blocking([app] {
                      return app.state<Dialogs>()->pick_folder(FolderPickOptions{.title = "Open"});
                    })
                    .get();
  // Two layers are checked: the call succeeded, and the user picked something. A cancelled picker
  // succeeds too, but with an empty inner value.
  ASSERT_TRUE(picked.has_value() && picked->has_value());
  EXPECT_EQ(**picked, PickedFolder::local("/home/u/work"));
  EXPECT_EQ(dialogs->pick_folder({}).value(), std::nullopt);  // cancelled
  EXPECT_EQ(dialogs->pick_folder({}).value(), PickedFolder::at_address("sftp://host/work"));
  EXPECT_EQ(dialogs->message({.title = "Q", .text = "Sure?", .buttons = MessageButtons::yes_no}).value(),
            MessageAnswer::yes);
  // All four answers are used up, so this fails instead of passing for a cancelled dialog.
  EXPECT_FALSE(dialogs->save_file({}).has_value());  // nothing scripted
  auto requests = dialogs->requests();
  // Three folder pickers, one message and the failed save: a request is recorded even when no
  // answer is left for it.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(std::get<FolderPickOptions>(requests[0]).title, "Open");
  // Index 3 follows the three pickers. std::get throws if the request there is of another kind, so
  // the order is checked as well.
  EXPECT_EQ(std::get<MessageOptions>(requests[3]).text, "Sure?");
}

// Walks one update through check, download and install, then builds again to show that the source
// calls the builder afresh with the same settings.
TEST(UpdaterTest, TheSourceBuildsFromTheApplicationsSettingsEachTime) {
  auto updater = std::make_shared<ScriptedUpdater>();
  updater->offer = UpdateInfo{.version = "2.0.0", .current_version = "1.2.3"};
  std::vector<std::string> seen;
  AppBuilder builder;
  builder.plugin(std::make_unique<UpdaterPlugin>(
      [&, inner = updater->builder()](const UpdaterBuildInput& input) -> base::Result<std::shared_ptr<Updater>> {
        seen.push_back(input.settings != nullptr ? input.settings->dump() : "none");
        EXPECT_TRUE(input.keep_going());  // the loop runs
        return inner(input);
      }));
  auto context = testing::test_context();
  // Settings are found under the plugin's name in the configuration and reach the builder as JSON,
  // which dump() turns into the text compared below.
  context.config.plugins["updater"] = nlohmann::ordered_json{{"pubkey", "k"}};
  HeadlessRun run(std::move(builder), std::move(context), std::make_shared<HeadlessBackend>());
  auto source = run.handle().state<UpdaterSource>();
  ASSERT_TRUE(source);
  auto u = source->build();
  ASSERT_TRUE(u.has_value());
  auto offer = (*u)->check();
  ASSERT_TRUE(offer && offer->has_value());
  auto file = (*u)->download(**offer, {});
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE((*u)->install(*file).has_value());
  EXPECT_EQ(updater->installed(), std::vector<std::string>{"2.0.0"});
  // The second build adds one more entry to seen and raises the count to 2; nothing is reused from
  // the first.
  ASSERT_TRUE(source->build().has_value());
  EXPECT_EQ(updater->builds(), 2);
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"pubkey":"k"})", R"({"pubkey":"k"})"}));
}

// One updater is used throughout. Failures are set and cleared in turn, so that the step under
// test is the one that fails while those before it succeed.
TEST(UpdaterTest, EachScriptedStepFailsOnItsOwn) {
  auto updater = std::make_shared<ScriptedUpdater>();
  updater->offer = UpdateInfo{.version = "2.0.0"};
  const UpdaterBuildInput input;
  updater->build_failure = "the update key does not read";
  EXPECT_EQ(updater->builder()(input).error().message, "the update key does not read");
  // Cleared before the next step, or the builder would go on failing and the download could not be
  // reached through it.
  updater->build_failure.reset();
  updater->download_failure = "cannot download the installer";
  ASSERT_TRUE(updater->builder()(input).has_value());
  ASSERT_TRUE(updater->check().has_value());
  EXPECT_EQ(updater->download(*updater->offer, {}).error().message, "cannot download the installer");
  updater->download_failure.reset();
  updater->install_failure = "cannot start the installer";
  auto file = updater->download(*updater->offer, {});
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(updater->install(*file).error().message, "cannot start the installer");
  // A failed install is not listed, so installed() names versions whose install succeeded.
  EXPECT_TRUE(updater->installed().empty());
  // The offer is still set, so this also shows that a check failure takes precedence over an
  // offer.
  updater->check_failure = "the release feed answered HTTP 500";
  EXPECT_EQ(updater->check().error().message, "the release feed answered HTTP 500");
}

}  // namespace
}  // namespace orlix::fw
