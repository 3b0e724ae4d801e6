/*
 * Drives the hardening against a fake process system whose processes a case can end, restart or
 * reprioritise. A scene builds the topology, seal, binding and census on it and stands in for the
 * browser watch and the check queue, so a test decides when the browser ends and when a posted
 * check runs. Exit codes are only recorded, which lets a test go on and compare them in order. The
 * first two tests cover events after a successful hardening, the third the failing steps.
 */
#include "app/tool_viewer/harden_tool_view.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "core/tool/testing/fake_process_system.hpp"
#include "core/tool/testing/recording_terminator.hpp"

namespace orlix::app {
namespace {

using tool::ToolExit;
using tool::testing::FakeProcessSystem;

constexpr int kNetwork = 200;
constexpr int kWeb = 300;

// A viewer's job with WebKit's network process (the browser) and one web
// process, both started from the pinned UI thread, and everything the
// hardening reaches recorded.
struct Scene {
  // Members are built in this order and later ones are built from earlier ones, so `system` must
  // come first and `census` after `scheduling`, `binding`, `clock` and `kinds`.
  FakeProcessSystem system;
  tool::ToolTopology topology{system};
  tool::BrowserScheduling scheduling{topology};
  tool::BrowserBinding binding{topology};
  tool::FakeAwakeClock clock{5'000'000};
  tool::WebViewProcessKinds kinds{{"WebKitNetworkProcess", tool::kBrowserKind},
                                  {"WebKitWebProcess", tool::kRendererKind},
                                  {"odd-helper", 7}};
  tool::RendererCensus census{scheduling, binding, clock, kinds};
  tool::testing::RecordingTerminator end;
  LateNotice notice;
  std::optional<platform::ProcessIdentity> watched;
  std::function<void()> on_browser_end;
  std::deque<std::move_only_function<void()>> posted;
  bool check_thread_runs = true;

  Scene() {
    system.add(kNetwork, "WebKitNetworkProcess");
    system.add(kWeb, "WebKitWebProcess");
  }

  base::Result<void> harden(std::optional<fw::EngineVersion> engine = fw::EngineVersion{2, 50}) {
    return harden_tool_view(engine,
                            {.topology = topology,
                             .scheduling = scheduling,
                             .binding = binding,
                             .census = census,
                             .kinds = kinds,
                             .end = end,
                             .watch_browser_end = [this](const platform::ProcessIdentity& process,
                                                         std::function<void()> on_end) -> base::Result<void> {
                               watched = process;
                               on_browser_end = std::move(on_end);
                               return {};
                             },
                             .membership_notice = notice,
                             .post_check =
                                 [this](std::move_only_function<void()> fn) {
                                   // False plays a check queue that cannot take work: the check is
                                   // dropped and the caller is told so.
                                   if (!check_thread_runs) return false;
                                   posted.push_back(std::move(fn));
                                   return true;
                                 }});
  }

  void run_posted() {
    while (!posted.empty()) {
      // Each check leaves the queue before it runs, so one that posts another keeps the loop going
      // without disturbing the check being run.
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
};

TEST(HardenToolView, ProvesTheBrowserIsTheViewersOwnThenArmsTheWatchesAndEstablishesTheCensus) {
  Scene s;
  // Raised before the window is hardened: nobody listens yet.
  s.notice.raise();
  EXPECT_TRUE(s.posted.empty());

  auto hardened = s.harden();
  ASSERT_TRUE(hardened) << hardened.error().message;
  EXPECT_TRUE(s.scheduling.sealed());
  EXPECT_EQ(s.binding.bound_pid(), kNetwork);
  EXPECT_TRUE(s.census.established());
  ASSERT_TRUE(s.watched);
  // The identity is pid plus start time; 7 is the start time the fake gives this process, which
  // the restart case below changes to 8.
  EXPECT_EQ(*s.watched, (platform::ProcessIdentity{kNetwork, 7}));
  EXPECT_TRUE(s.end.codes().empty());

  // A new member of the job: membership is proved again on the check thread.
  s.notice.raise();
  ASSERT_EQ(s.posted.size(), 1u);
  s.run_posted();
  EXPECT_TRUE(s.end.codes().empty());

  // A process the web view may not have joins: 126.
  s.system.add(400, "odd-helper", FakeProcessSystem::kHost & ~0b0001u);
  // The raise only queues the check; the exit code is recorded once `run_posted` runs it.
  s.notice.raise();
  s.run_posted();
  EXPECT_EQ(s.end.codes(), std::vector<ToolExit>{ToolExit::isolation_lost});

  // The bound network process ends: 127.
  s.on_browser_end();
  EXPECT_EQ(s.end.codes(), (std::vector<ToolExit>{ToolExit::isolation_lost, ToolExit::browser_failed}));
}

// A new member whose membership can no longer be checked (the check thread
// could not start) is a lost isolation, not one left unproved.
TEST(HardenToolView, AMembershipThatCannotBeCheckedEndsTheViewerWith126) {
  Scene s;
  ASSERT_TRUE(s.harden());
  s.check_thread_runs = false;
  s.notice.raise();
  EXPECT_TRUE(s.posted.empty());
  EXPECT_EQ(s.end.codes(), std::vector<ToolExit>{ToolExit::isolation_lost});
}

TEST(HardenToolView, EachStepFailsWithItsOwnSentenceAndStopsThere) {
  struct Case {
    std::string name;
    std::optional<fw::EngineVersion> engine;
    std::function<void(Scene&)> prepare;
    std::string error;
    // True for the cases that fail after seal_browser_scheduling has succeeded, so it tells how
    // far the run got.
    bool sealed;
  };
  // The rows follow the order of the steps. 2.41 falls just short of 2.42, and 1.99 shows that a
  // high minor does not make up for a lower major. The rows with exactly 2.42 get past the version
  // check and fail at the browser lookup, which needs one network process and finds none or two.
  const Case cases[] = {
      {"WebKitGTK 2.41", fw::EngineVersion{2, 41}, [](Scene&) {}, std::string(kEngineTooOld), false},
      {"WebKitGTK 1.99", fw::EngineVersion{1, 99}, [](Scene&) {}, std::string(kEngineTooOld), false},
      {"no engine version", std::nullopt, [](Scene&) {}, std::string(kEngineTooOld), false},
      {"no network process", fw::EngineVersion{2, 42}, [](Scene& s) { s.system.end(kNetwork); },
       "The web view's browser process is not running.", false},
      {"two network processes", fw::EngineVersion{2, 42},
       [](Scene& s) { s.system.add(201, "WebKitNetworkProcess"); },
       "The web view has more than one browser process.", false},
      {"the network process cannot be held", fw::EngineVersion{2, 50},
       [](Scene& s) { s.system.fail_open(kNetwork); }, std::string(kAffinityTopologyUnavailable), false},
      {"the network process runs at a lower priority than the browser's", fw::EngineVersion{2, 50},
       [](Scene& s) { s.system.change(kNetwork, [](FakeProcessSystem::Process& p) { p.nice = 10; }); },
       std::string(kBrokerSchedulingUnavailable), true},
      {"the network process restarts once bound", fw::EngineVersion{2, 50},
       [](Scene& s) {
         // The hook waits for the bind, so the first lookup sees {200, 7} and the second {200, 8};
         // the test on 7 keeps the restart to one.
         s.system.on_listing([&s](int) {
           if (!s.binding.bound() || s.system.get(kNetwork).start != 7) return;
           s.system.change(kNetwork, [](FakeProcessSystem::Process& p) { p.start = 8; });
         });
       },
       std::string(kBrowserIdentityChanged), true},
      {"a viewer thread leaves the layout once bound", fw::EngineVersion{2, 50},
       [](Scene& s) {
         s.system.make_stubborn(FakeProcessSystem::kViewer);  // it widens itself again at once
         s.system.on_listing([&s](int) {
           // Each listing after the bind puts the viewer's thread on mask 0b10000, so sealing and
           // binding still succeed and the fault shows up only when the threads are checked
           // afterwards.
           if (s.binding.bound()) s.system.set_threads({{FakeProcessSystem::kViewer, 0b10000, 0}});
         });
       },
       std::string(kBrokerSealUnavailable), true},
      {"a process the web view may not have", fw::EngineVersion{2, 50},
       [](Scene& s) { s.system.add(400, "odd-helper"); }, "", true},
      {"no renderer", fw::EngineVersion{2, 50}, [](Scene& s) { s.system.end(kWeb); },
       std::string(kRendererPolicyUnavailable), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh scene, since the seal and binding of one would carry over into the
    // next.
    Scene s;
    c.prepare(s);
    auto hardened = s.harden(c.engine);
    ASSERT_FALSE(hardened);
    // An empty error means that a failure is expected but its wording is not compared.
    if (!c.error.empty()) {
      EXPECT_EQ(hardened.error().message, c.error);
    }
    EXPECT_EQ(s.scheduling.sealed(), c.sealed);
    EXPECT_FALSE(s.census.established());
    // The watches come after every proof but the census.
    EXPECT_EQ(s.watched.has_value(), c.name == "no renderer");
    s.notice.raise();
    // With no renderer the watches were armed before the census failed, so the raise queues one
    // check; it is not run here, so no exit code follows. In the other cases the notice has no
    // receiver yet.
    EXPECT_EQ(s.posted.size(), c.name == "no renderer" ? 1u : 0u);
    EXPECT_TRUE(s.end.codes().empty());
  }
}

}  // namespace
}  // namespace orlix::app
