// The viewer's processor layout, browser binding, seal and census against a
// fake system (core/tool/testing/fake_process_system.hpp).
#include <gtest/gtest.h>

#include "core/tool/browser_binding.hpp"
#include "core/tool/browser_scheduling.hpp"
#include "core/tool/renderer_census.hpp"
#include "core/tool/testing/fake_process_system.hpp"
#include "core/tool/topology.hpp"

namespace orlix::tool {
namespace {

using testing::FakeProcessSystem;

constexpr int kViewer = FakeProcessSystem::kViewer;
constexpr int kNetwork = 200;
constexpr int kWeb = 300;
constexpr CpuMask kControl = 0b0001;
constexpr CpuMask kBrowser = 0b1110;

TEST(Topology, RulesOnTheFactsBeforePinning) {
  struct Case {
    const char* name;
    CpuMask mask;
    std::vector<unsigned> online;
    std::vector<unsigned> isolated;
    bool ok;
    CpuMask control;
  };
  const Case cases[] = {
      {"four CPUs", 0b1111, {0, 1, 2, 3}, {}, true, 0b0001},
      {"CPUs 2 and 5", 0b100100, {0, 1, 2, 3, 4, 5}, {}, true, 0b000100},
      {"one CPU", 0b0100, {0, 1, 2, 3}, {}, false, 0},
      {"an isolated CPU", 0b0011, {0, 1, 2, 3}, {3}, false, 0},
      {"a CPU listed twice", 0b0011, {0, 1, 1, 2}, {}, false, 0},
      {"a CPU at 64", 0b0011, {0, 1, 64}, {}, false, 0},
      {"a mask CPU not online", 0b1001, {0, 1, 2}, {}, false, 0},
  };
  for (const Case& c : cases) {
    const TopologyPolicy policy = compute_tool_topology(
        TopologyFacts{.main_thread_mask = c.mask, .main_thread_nice = 3, .online = c.online, .isolated = c.isolated});
    EXPECT_EQ(!policy.failed, c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(policy.host_mask, c.mask) << c.name;
    EXPECT_EQ(policy.control_mask, c.control) << c.name;
    EXPECT_EQ(policy.base_nice, 3);
  }
  EXPECT_TRUE(compute_tool_topology(base::fail("no sysfs")).failed);
}

TEST(Topology, TheFirstResultIsKeptEvenAFailure) {
  FakeProcessSystem system;
  system.set_topology(base::fail("no sysfs"));
  ToolTopology topology(system);
  EXPECT_TRUE(topology.policy().failed);
  system.set_topology(TopologyFacts{.main_thread_mask = 0b11, .online = {0, 1}, .isolated = {}});
  EXPECT_TRUE(topology.policy().failed);
  EXPECT_FALSE(topology.pin_tool_thread("ui"));
}

TEST(PinToolThread, PinsTheCallingThreadToTheControlCpu) {
  FakeProcessSystem system;
  system.set_threads({{kViewer, 0b1111, 0}, {101, 0b1111, 0}, {102, 0b1111, 0}});
  system.set_current_thread(101);
  ToolTopology topology(system);
  auto pin = topology.pin_tool_thread("watchdog");
  ASSERT_TRUE(pin) << pin.error().message;
  EXPECT_EQ(pin->control_mask, kControl);
  EXPECT_EQ(pin->host_mask, 0b1111u);
  EXPECT_EQ(pin->previous_mask, 0b1111u);
  EXPECT_EQ(pin->thread_id, 101);
  EXPECT_EQ(*system.current_thread_affinity(), kControl);
  EXPECT_TRUE(topology.check_viewer_threads());

  // A control thread that leaves the control CPU fails the viewer's check,
  // at every look.
  system.set_threads({{kViewer, 0b0110, 0}, {101, 0b0011, 0}, {102, kControl, 0}});
  EXPECT_FALSE(topology.check_viewer_threads());
  EXPECT_EQ(system.paused_ms(), (kBreachLooks - 1) * kBreachLookGapMs);
}

// The UI thread pins itself and leaves the checks around its pin to the
// check thread: its pin never looks at the other threads, so a breach
// there costs it no wait; the check that follows still finds it.
TEST(PinToolThread, APinThatLeavesTheChecksToItsCallerNeverWaits) {
  FakeProcessSystem system;
  system.set_threads({{kViewer, 0b1111, 0}, {101, 0b110000, 0}});
  system.make_stubborn(101);
  ToolTopology topology(system);
  auto pin = topology.pin_tool_thread("ui", ThreadChecks::by_caller);
  ASSERT_TRUE(pin) << pin.error().message;
  EXPECT_EQ(*system.current_thread_affinity(), kControl);
  EXPECT_EQ(system.paused_ms(), 0u);

  EXPECT_FALSE(topology.check_viewer_threads());
  EXPECT_EQ(system.paused_ms(), (kBreachLooks - 1) * kBreachLookGapMs);
  // Pinned around its checks, the same thread is refused.
  EXPECT_FALSE(topology.pin_tool_thread("watchdog"));
}

// Threads the pinned UI thread starts inherit the control CPU, and a
// library may widen a thread to every CPU: every check moves the viewer's
// other threads onto the helper CPUs, keeping what they chose there.
TEST(ViewerThreads, ChecksMoveTheOtherThreadsOntoTheHelperCpus) {
  FakeProcessSystem system;
  system.set_threads({{kViewer, 0b1111, 0}, {101, 0b1111, 0}});
  system.set_current_thread(101);
  ToolTopology topology(system);
  ASSERT_TRUE(topology.pin_tool_thread("watchdog"));

  struct Case {
    const char* name;
    CpuMask before;
    CpuMask after;
  };
  const Case cases[] = {
      {"started by a control thread", kControl, kBrowser},
      {"the whole host", 0b1111, kBrowser},
      {"already on helpers", 0b0100, 0b0100},
      {"every CPU of the machine", 0xff, kBrowser},
      {"only CPUs outside the host", 0b110000, kBrowser},
      {"the control CPU and one helper", 0b1001, 0b1000},
  };
  for (const Case& c : cases) {
    system.set_threads({{kViewer, 0b0110, 0}, {101, kControl, 0}, {102, c.before, 0}});
    EXPECT_TRUE(topology.check_viewer_threads()) << c.name;
    const auto threads = *system.own_threads();
    EXPECT_EQ(threads[2].mask, c.after) << c.name;
    EXPECT_EQ(threads[1].mask, kControl) << c.name;  // the control thread stays
  }

  // A thread that ends before it is narrowed is gone, not a failure.
  system.set_threads({{kViewer, 0b0110, 0}, {101, kControl, 0}, {102, 0xff, 0}});
  system.end_when_narrowed(102);
  EXPECT_TRUE(topology.check_viewer_threads());
  EXPECT_EQ(system.own_threads()->size(), 2u);

  // One that widens itself again at once stays outside the viewer's CPUs.
  system.set_threads({{kViewer, 0b0110, 0}, {101, kControl, 0}, {103, 0xff, 0}});
  system.make_stubborn(103);
  EXPECT_FALSE(topology.check_viewer_threads());
}

// A library may pin a thread to each CPU in turn and restore it: a breach
// that is over by the next look is no failure, one that holds is.
TEST(ViewerThreads, ABreachOverByTheNextLookPasses) {
  FakeProcessSystem system;
  system.set_threads({{kViewer, 0b1111, 0}});
  ToolTopology topology(system);
  ASSERT_TRUE(topology.pin_tool_thread("ui"));

  system.set_threads({{kViewer, 0b0100, 0}});  // the UI thread, on CPU 2 for a moment
  system.on_pause([&] { system.set_threads({{kViewer, kControl, 0}}); });
  EXPECT_TRUE(topology.check_viewer_threads());
  EXPECT_EQ(system.paused_ms(), kBreachLookGapMs);

  // Still away at the last look.
  int looks = 0;
  system.set_threads({{kViewer, 0b0100, 0}});
  system.on_pause([&] {
    if (++looks == kBreachLooks - 1) return;
    system.set_threads({{kViewer, 0b1000, 0}});
  });
  EXPECT_FALSE(topology.check_viewer_threads());
}

TEST(PinToolThread, Refusals) {
  struct Case {
    const char* name;
    int nice;
    CpuMask thread_mask;
    CpuMask other_thread_mask;
  };
  const Case cases[] = {
      {"above normal priority", -1, 0b1111, 0b1111},
      {"too low a priority to lower the browser", 15, 0b1111, 0b1111},
      {"a priority other than the viewer's", 2, 0b1111, 0b1111},
      {"outside the host mask", 0, 0b10000, 0b1111},
      {"another thread stays outside the host mask", 0, 0b1111, 0b10000},
  };
  for (const Case& c : cases) {
    FakeProcessSystem system;
    system.set_threads({{kViewer, c.other_thread_mask, 0}, {101, c.thread_mask, c.nice}});
    system.make_stubborn(kViewer);
    system.set_current_thread(101);
    ToolTopology topology(system);
    EXPECT_FALSE(topology.pin_tool_thread("heartbeat")) << c.name;
  }
  // A thread that a check already moved onto the helper CPUs is pinned.
  FakeProcessSystem system;
  system.set_threads({{kViewer, 0b1111, 0}, {101, kBrowser, 0}});
  system.set_current_thread(101);
  ToolTopology topology(system);
  auto pin = topology.pin_tool_thread("heartbeat");
  ASSERT_TRUE(pin) << pin.error().message;
  EXPECT_EQ(pin->previous_mask, kBrowser);
  EXPECT_EQ(*system.current_thread_affinity(), kControl);
}

// The viewer with its network process (the browser) and one web process,
// both started from the pinned UI thread.
struct Viewer {
  FakeProcessSystem system;
  ToolTopology topology{system};
  BrowserScheduling scheduling{topology};
  BrowserBinding binding{topology};
  FakeAwakeClock clock{5'000'000};
  RendererCensus census{scheduling, binding, clock,
                        WebViewProcessKinds{{"WebKitNetworkProcess", kBrowserKind},
                                            {"WebKitWebProcess", kRendererKind},
                                            {"bwrap", 3}}};
  Viewer() {
    system.add(kNetwork, "WebKitNetworkProcess");
    system.add(kWeb, "WebKitWebProcess");
  }
  void harden() {
    ASSERT_TRUE(scheduling.seal_browser_scheduling(kNetwork));
    ASSERT_TRUE(binding.bind_browser_process(kNetwork));
    ASSERT_TRUE(census.check_browser_membership());
    auto established = census.establish_renderer_census();
    ASSERT_TRUE(established) << established.error().message;
  }
};

TEST(Seal, ASettledJobTakesExactlyTwoPasses) {
  Viewer v;
  ASSERT_TRUE(v.scheduling.seal_browser_scheduling(kNetwork));
  EXPECT_TRUE(v.scheduling.sealed());
  // Two listings a pass, then one for the closing verification.
  EXPECT_EQ(v.system.listings(), 5);
  EXPECT_EQ(v.system.get(kNetwork).mask, kBrowser);
  EXPECT_EQ(v.system.get(kWeb).mask, kBrowser);
  EXPECT_EQ(v.system.get(kWeb).nice, 5);
}

TEST(Seal, AJobThatKeepsChangingFailsAfterFourPasses) {
  Viewer v;
  v.system.on_listing([&](int count) { v.system.add(1000 + count, "helper"); });
  EXPECT_FALSE(v.scheduling.seal_browser_scheduling(kNetwork));
  EXPECT_FALSE(v.scheduling.sealed());
  EXPECT_EQ(v.system.listings(), 8);
}

TEST(Seal, NeedsTheBrowserInTheJob) {
  Viewer v;
  v.system.change(kNetwork, [](auto& p) { p.in_job = false; });
  EXPECT_FALSE(v.scheduling.seal_browser_scheduling(kNetwork));
}

TEST(JobListing, Refusals) {
  {
    Viewer v;  // 33 processes
    for (int i = 0; i < 30; ++i) v.system.add(400 + i, "helper");
    EXPECT_FALSE(v.scheduling.list_job_processes());
  }
  {
    Viewer v;
    for (int i = 0; i < 29; ++i) v.system.add(400 + i, "helper");
    EXPECT_TRUE(v.scheduling.list_job_processes());  // 32
  }
  {
    Viewer v;
    v.system.list_extra(kWeb);
    EXPECT_FALSE(v.scheduling.list_job_processes());
  }
  {
    Viewer v;
    v.system.change(kViewer, [](auto& p) { p.in_job = false; });
    EXPECT_FALSE(v.scheduling.list_job_processes());
  }
}

TEST(Isolation, NewcomersGetTheBrowserLayoutProcessesSeenBeforeAreOnlyVerified) {
  Viewer v;
  ASSERT_TRUE(v.scheduling.seal_browser_scheduling(kNetwork));
  // A helper started later from the pinned UI thread: installed.
  v.system.add(500, "WebKitGPUProcess", kControl, 9);
  ASSERT_TRUE(v.scheduling.verify_browser_isolation());
  EXPECT_EQ(v.system.get(500).mask, kBrowser);
  EXPECT_EQ(v.system.get(500).nice, 5);
  // The same process moved back onto the control CPU: only verified, so it
  // fails although installing would have worked.
  const int installs = v.system.installs();
  v.system.change(500, [](auto& p) { p.mask = 0b0011; });
  EXPECT_FALSE(v.scheduling.verify_browser_isolation());
  EXPECT_EQ(v.system.installs(), installs);
  // A process that ends while it is checked is no failure.
  v.system.end(500);
  EXPECT_TRUE(v.scheduling.verify_browser_isolation());
  // One that leaves the job is.
  v.system.change(kWeb, [](auto& p) { p.in_job = false; });
  v.system.list_extra(kWeb);  // listed by the job, refused by the process
  EXPECT_FALSE(v.scheduling.verify_browser_isolation());
}

// GL's probe of the processor caches pins one thread of a web process to
// each CPU in turn, the control CPU included, and then restores it.
TEST(Isolation, AProcessBreachOverByTheNextLookPassesOneThatHoldsFails) {
  struct Case {
    const char* name;
    std::function<void(FakeProcessSystem::Process&)> breach;
  };
  const Case cases[] = {
      {"a thread on the control CPU", [](auto& p) { p.mask = kControl; }},
      {"threads that disagree", [](auto& p) { p.threads_disagree = true; }},
      {"a thread outside the host", [](auto& p) { p.mask = 0b10000; }},
  };
  for (const Case& c : cases) {
    Viewer v;
    v.harden();
    const auto for_a_moment = [&](int pid) {
      v.system.change(pid, c.breach);
      v.system.on_pause([&v, pid] {
        v.system.change(pid, [](auto& p) {
          p.mask = kBrowser;
          p.threads_disagree = false;
        });
      });
    };
    for_a_moment(kWeb);
    EXPECT_TRUE(v.scheduling.verify_browser_isolation()) << c.name;
    for_a_moment(kWeb);
    v.clock.set(v.census.verified_ms() + kCensusRefreshMs);
    EXPECT_TRUE(v.census.refresh_renderer_census(v.clock.now())) << c.name;
    for_a_moment(kNetwork);
    EXPECT_TRUE(v.binding.verify_browser_binding()) << c.name;

    v.system.on_pause(nullptr);
    v.system.change(kWeb, c.breach);
    EXPECT_FALSE(v.scheduling.verify_browser_isolation()) << c.name;
    v.system.change(kNetwork, c.breach);
    EXPECT_FALSE(v.binding.verify_browser_binding()) << c.name;
  }
}

// GL's queue threads set their own mask to every CPU when they start, at
// any time in a web process's life, and keep it: such a thread is taken
// back into the browser's processors, not counted as a breach. One that sits
// wholly on the control CPU is still refused (above).
TEST(Isolation, AThreadThatWidensItselfForGoodIsTakenBack) {
  Viewer v;
  v.harden();
  const auto widen = [&v](int pid) { v.system.change(pid, [](auto& p) { p.widened_thread = true; }); };
  widen(kWeb);
  EXPECT_TRUE(v.scheduling.verify_browser_isolation());
  widen(kWeb);
  v.clock.set(v.census.verified_ms() + kCensusRefreshMs);
  EXPECT_TRUE(v.census.refresh_renderer_census(v.clock.now()));
  widen(kNetwork);
  EXPECT_TRUE(v.binding.verify_browser_binding());
}

// A new web process that saved its mask before the install and restores
// it afterwards undoes the install: it is installed again at the next look.
// A process already seen is only verified, so the same undoing fails it.
TEST(Isolation, AnInstallUndoneByTheProcessIsMadeAgain) {
  Viewer v;
  ASSERT_TRUE(v.scheduling.seal_browser_scheduling(kNetwork));
  v.system.add(500, "WebKitWebProcess", kControl, 9);
  v.system.change(500, [](auto& p) { p.undone_installs = 2; });
  ASSERT_TRUE(v.scheduling.adopt_new_member({500, 9}));
  EXPECT_EQ(v.system.get(500).mask, kBrowser);

  v.system.change(500, [](auto& p) { p.mask = kControl; });
  EXPECT_FALSE(v.scheduling.verify_browser_isolation());
  EXPECT_EQ(v.system.get(500).mask, kControl);
}

// The seal and the census adopt through the same installs as the job
// watcher: a process still starting threads while they install on it (the
// installs give up with EAGAIN) is looked at again there too, and fails
// only when it is still busy, with a thread on the control CPU, at the
// last look.
TEST(Isolation, TheSealAndTheCensusLookAgainAtAProcessStillStartingThreads) {
  constexpr int kAlways = 1'000;
  const auto starting_threads = [](int installs) {
    return [installs](FakeProcessSystem::Process& p) {
      p.busy_installs = installs;
      p.busy_keeps_control_thread = true;
    };
  };
  for (const int busy : {4, kAlways}) {
    SCOPED_TRACE(busy);
    const bool settles = busy != kAlways;
    Viewer sealed;
    sealed.system.change(kWeb, starting_threads(busy));
    EXPECT_EQ(sealed.scheduling.seal_browser_scheduling(kNetwork).has_value(), settles);
    EXPECT_EQ(sealed.scheduling.sealed(), settles);

    Viewer counted;
    counted.harden();
    counted.system.add(500, "WebKitWebProcess", kControl, 9);  // a second renderer the census meets first
    counted.system.change(500, starting_threads(busy));
    EXPECT_EQ(counted.census.check_browser_membership().has_value(), settles);
    EXPECT_EQ(counted.scheduling.seen({500, 9}), settles);

    if (!settles) continue;
    for (const auto& [v, pid] : {std::pair{&sealed, kWeb}, std::pair{&counted, 500}}) {
      const auto process = v->system.get(pid);
      EXPECT_EQ(process.mask, kBrowser) << pid;
      EXPECT_FALSE(process.threads_disagree) << pid;
      EXPECT_EQ(process.nice, kBrowserNiceStep) << pid;
    }
  }
}

TEST(Isolation, TheViewersOwnLayoutIsPartOfIt) {
  Viewer v;
  ASSERT_TRUE(v.topology.pin_tool_thread("ui"));
  ASSERT_TRUE(v.scheduling.seal_browser_scheduling(kNetwork));
  v.system.set_threads({{kViewer, 0b0010, 0}});  // the pinned UI thread moved
  EXPECT_FALSE(v.scheduling.verify_browser_isolation());
}

TEST(Binding, LowersTheBrowserToBasePlusFiveAndRefusesOtherPriorities) {
  struct Case {
    int browser_nice;
    bool ok;
  };
  const Case cases[] = {{5, true}, {0, true}, {3, true}, {6, false}};
  for (const Case& c : cases) {
    Viewer v;
    ASSERT_TRUE(v.scheduling.seal_browser_scheduling(kNetwork));
    v.system.change(kNetwork, [&](auto& p) { p.nice = c.browser_nice; });
    auto bound = v.binding.bind_browser_process(kNetwork);
    EXPECT_EQ(bound.has_value(), c.ok) << c.browser_nice;
    if (c.ok) {
      EXPECT_EQ(v.system.get(kNetwork).nice, 5);
    }
  }
  Viewer v;  // a viewer above normal priority cannot bind
  v.system.set_threads({{kViewer, 0b1111, -1}});
  EXPECT_FALSE(v.binding.bind_browser_process(kNetwork));

  // The viewer's priority is its main thread's: a library thread that
  // lowered itself does not count, one that runs above the viewer does.
  Viewer lowered;
  lowered.system.set_threads({{kViewer, 0b1111, 0}, {101, 0b1111, 19}});
  ASSERT_TRUE(lowered.scheduling.seal_browser_scheduling(kNetwork));
  EXPECT_TRUE(lowered.binding.bind_browser_process(kNetwork));
  Viewer raised;
  raised.system.set_threads({{kViewer, 0b1111, 2}, {101, 0b1111, 1}});
  ASSERT_TRUE(raised.scheduling.seal_browser_scheduling(kNetwork));
  EXPECT_FALSE(raised.binding.bind_browser_process(kNetwork));
}

TEST(Binding, IsMadeOnceAndReVerified) {
  Viewer v;
  ASSERT_TRUE(v.scheduling.seal_browser_scheduling(kNetwork));
  EXPECT_FALSE(v.binding.bind_browser_process(kViewer));
  EXPECT_TRUE(v.binding.attempted());
  EXPECT_FALSE(v.binding.bind_browser_process(kNetwork));  // the failure is kept

  Viewer w;
  ASSERT_TRUE(w.scheduling.seal_browser_scheduling(kNetwork));
  ASSERT_TRUE(w.binding.bind_browser_process(kNetwork));
  EXPECT_FALSE(w.binding.bind_browser_process(kWeb));  // a second pid
  EXPECT_EQ(w.binding.bound_pid(), kNetwork);
  EXPECT_TRUE(w.binding.verify_browser_binding());

  struct Change {
    const char* name;
    std::function<void(FakeProcessSystem&)> apply;
  };
  const Change changes[] = {
      {"the viewer's priority", [](auto& s) { s.set_threads({{kViewer, 0b1111, 1}}); }},
      {"the browser's processors", [](auto& s) { s.change(kNetwork, [](auto& p) { p.mask = 0b0110; }); }},
      {"the browser's priority", [](auto& s) { s.change(kNetwork, [](auto& p) { p.nice = 7; }); }},
      {"the browser's threads disagree", [](auto& s) { s.change(kNetwork, [](auto& p) { p.threads_disagree = true; }); }},
      {"the browser ended", [](auto& s) { s.end(kNetwork); }},
      {"the browser left the job", [](auto& s) { s.change(kNetwork, [](auto& p) { p.in_job = false; }); }},
  };
  for (const Change& c : changes) {
    Viewer x;
    ASSERT_TRUE(x.scheduling.seal_browser_scheduling(kNetwork));
    ASSERT_TRUE(x.binding.bind_browser_process(kNetwork));
    c.apply(x.system);
    EXPECT_FALSE(x.binding.verify_browser_binding()) << c.name;
  }
}

TEST(MembershipRules, Table) {
  struct Case {
    const char* name;
    std::vector<WebViewProcess> list;
    bool ok;
  };
  const Case cases[] = {
      {"browser and renderer", {{kNetwork, 0}, {kWeb, 1}}, true},
      {"browser alone", {{kNetwork, 0}}, true},
      {"two browsers", {{kNetwork, 0}, {kWeb, 0}}, false},
      {"another browser", {{kWeb, 0}}, false},
      {"the bound pid as renderer", {{kNetwork, 1}}, false},
      {"kind 7", {{kNetwork, 0}, {kWeb, 7}}, false},
      {"repeated pid", {{kNetwork, 0}, {kWeb, 1}, {kWeb, 3}}, false},
      {"the viewer", {{kNetwork, 0}, {kViewer, 1}}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_membership_rules(c.list, kNetwork, kViewer).has_value(), c.ok) << c.name;
  }
  std::vector<WebViewProcess> many;
  for (int i = 0; i < 33; ++i) many.push_back({kNetwork + i, i == 0 ? 0 : 1});
  EXPECT_FALSE(check_membership_rules(many, kNetwork, kViewer));
}

TEST(Census, EstablishesWithARendererAndTwoEqualSnapshots) {
  Viewer v;
  v.harden();
  EXPECT_TRUE(v.census.established());
  EXPECT_EQ(v.census.verified_ms(), 5'000'000u);
  const CensusSnapshot snapshot = *v.census.snapshot();
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[0], (CensusItem{7, kNetwork, true, kBrowserKind}));
  EXPECT_EQ(snapshot[1], (CensusItem{7, kWeb, true, kRendererKind}));
  EXPECT_EQ(v.census.tracked_count(), 2u);
}

TEST(Census, WithoutARendererItDoesNotComplete) {
  Viewer v;
  v.system.end(kWeb);
  ASSERT_TRUE(v.scheduling.seal_browser_scheduling(kNetwork));
  ASSERT_TRUE(v.binding.bind_browser_process(kNetwork));
  EXPECT_FALSE(v.census.establish_renderer_census());
  EXPECT_TRUE(v.census.failed());
  EXPECT_FALSE(v.census.refresh_renderer_census(5'000'100));  // failed is final
}

TEST(Census, ARendererWithTheBoundPidCannotBeClassified) {
  Viewer v;
  v.harden();
  const CensusEntry entry{false, 0, *v.census.open_tracked_process(kNetwork)};
  EXPECT_FALSE(v.census.classify_renderer(entry, kNetwork, kNetwork));
  EXPECT_FALSE(v.census.classify_renderer(entry, kWeb, kNetwork));  // not this entry's pid
}

TEST(Census, AtMost32TrackedProcesses) {
  Viewer v;
  for (int i = 0; i < 40; ++i) v.system.add(400 + i, "helper");
  std::vector<std::shared_ptr<TrackedProcess>> held;
  for (int i = 0; i < 32; ++i) {
    auto tracked = v.census.open_tracked_process(400 + i);
    ASSERT_TRUE(tracked && *tracked);
    held.push_back(*tracked);
  }
  EXPECT_FALSE(v.census.open_tracked_process(432));
  held.pop_back();
  EXPECT_TRUE(v.census.open_tracked_process(432));
}

TEST(Census, AProcessThatEndsBetweenTheListingAndItsCheckIsDropped) {
  Viewer v;
  v.system.add(400, "helper");
  v.harden();
  EXPECT_EQ(v.census.snapshot()->size(), 3u);
  // The helper ends right after the next listing.
  v.system.on_listing([&](int) { v.system.end(400); });
  auto membership = v.census.check_browser_membership();
  ASSERT_TRUE(membership) << membership.error().message;
  EXPECT_EQ(v.census.snapshot()->size(), 2u);
  EXPECT_FALSE(v.census.failed());
}

TEST(Census, AKilledRendererIsDroppedAndAnotherKindIsAFailure) {
  Viewer v;
  v.harden();
  v.system.end(kWeb);
  ASSERT_TRUE(v.census.check_browser_membership());
  EXPECT_EQ(v.census.snapshot()->size(), 1u);

  Viewer w;
  w.harden();
  w.system.change(kWeb, [](auto& p) { p.exe = "bwrap"; });  // the renderer now reports kind 3
  EXPECT_FALSE(w.census.check_browser_membership());
  EXPECT_TRUE(w.census.failed());
}

TEST(Census, RefreshRunsEverySecondFailsOnAMovedRendererAndAcceptsALateWatchdog) {
  Viewer v;
  v.harden();
  const std::uint64_t t0 = v.census.verified_ms();
  const std::uint64_t generation = *v.census.generation();
  ASSERT_TRUE(v.census.refresh_renderer_census(t0 + 100));  // asked for by the establishment
  EXPECT_EQ(*v.census.generation(), generation + 1);
  ASSERT_TRUE(v.census.refresh_renderer_census(t0 + 500));  // too soon: nothing
  EXPECT_EQ(*v.census.generation(), generation + 1);
  v.clock.set(t0 + 1'000);
  ASSERT_TRUE(v.census.refresh_renderer_census(t0 + 1'000));
  EXPECT_EQ(*v.census.generation(), generation + 2);
  EXPECT_EQ(v.census.verified_ms(), t0 + 1'000);
  // A moved renderer fails the refresh.
  v.system.change(kWeb, [](auto& p) { p.mask = 0b0011; });
  EXPECT_FALSE(v.census.refresh_renderer_census(t0 + 2'000));
  v.system.change(kWeb, [](auto& p) { p.mask = kBrowser; });
  // A watchdog that was late itself (a busy machine) refreshes as usual.
  v.clock.set(t0 + 9'000);
  ASSERT_TRUE(v.census.refresh_renderer_census(t0 + 9'000));
  EXPECT_EQ(v.census.verified_ms(), t0 + 9'000);
}

// Lateness is the census's own: due refreshes put off by an update that
// stores nothing. Ten in a row make it stale; a store in between restarts
// the count.
TEST(Census, StaleOnlyWhenDueRefreshesArePutOffWithNothingStored) {
  for (const bool progress : {false, true}) {
    Viewer v;
    v.harden();
    const std::uint64_t t0 = v.census.verified_ms();
    int refreshes = 0;
    bool last = true;
    // The membership update runs its first pass; the watchdog ticks while
    // it holds the census.
    v.system.on_listing([&](int) {
      if (refreshes > 0) return;
      for (int tick = 1; tick <= kCensusMissedRefreshLimit; ++tick, ++refreshes) {
        if (progress && tick == kCensusMissedRefreshLimit / 2) {
          ASSERT_TRUE(v.census.store_census({}, false, false, 0));  // the update moves on
        }
        last = v.census.refresh_renderer_census(t0 + 1'000 + 100 * tick).has_value();
        if (tick < kCensusMissedRefreshLimit) {
          ASSERT_TRUE(last) << tick;
        }
      }
    });
    (void)v.census.check_browser_membership();
    EXPECT_EQ(refreshes, kCensusMissedRefreshLimit);
    EXPECT_EQ(last, progress) << (progress ? "with a store between" : "with nothing stored");
    EXPECT_EQ(v.census.stale(), !progress);
  }
}

TEST(Census, ARefreshThatFindsANewerStoreWritesNothingAndRunsAgain) {
  Viewer v;
  v.harden();
  const std::uint64_t t0 = v.census.verified_ms();
  ASSERT_TRUE(v.census.refresh_renderer_census(t0 + 100));
  // The refresh reads the clock between checking its copy and writing it
  // back; a membership update stores right then.
  bool interleaved = false;
  v.clock.set(t0 + 1'200);
  v.clock.on_read([&] {
    if (interleaved) return;
    interleaved = true;
    ASSERT_TRUE(v.census.check_browser_membership());
  });
  ASSERT_TRUE(v.census.refresh_renderer_census(t0 + 1'200));
  ASSERT_TRUE(interleaved);
  const std::uint64_t stored = *v.census.generation();
  // The membership's store stands; the refresh is asked for again and runs
  // at the next tick although less than a second has passed.
  ASSERT_TRUE(v.census.refresh_renderer_census(t0 + 1'300));
  EXPECT_EQ(*v.census.generation(), stored + 1);
}

}  // namespace
}  // namespace orlix::tool
