// The isolation rules on real processes: a stand-in viewer (its own process
// group, a pinned main thread) with multi-threaded programs named like the
// web engine's helpers, observed and disturbed from this test.
#include <gtest/gtest.h>
#include <poll.h>

#include <bit>
#include <fstream>
#include <sstream>

#include "core/tool/topology.hpp"
#include "platform/process.hpp"
#include "platform/process_group_job.hpp"
#include "platform/procfs.hpp"
#include "platform/thread_scheduling.hpp"
#include "testing/child_lines.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::tool {
namespace {

struct Probe {
  platform::ChildProcess process;
  platform::UniqueFd out;
  std::string first_line;

  std::string ask(const std::string& command) {
    EXPECT_TRUE(process.write_stdin(command + "\n"));
    return ::orlix::testing::read_line(out.get());
  }
};

Probe start_probe() {
  auto child = platform::ChildProcess::spawn({.program = ORLIX_TOOL_ISOLATION_PROBE,
                                              .arguments = {ORLIX_FAKE_WEBKITNETWORKPROCESS,
                                                            ORLIX_FAKE_WEBKITWEBPROCESS},
                                              .stdin_mode = platform::Stdio::pipe,
                                              .stdout_mode = platform::Stdio::pipe});
  EXPECT_TRUE(child) << child.error().message;
  Probe probe{std::move(*child), {}, {}};
  probe.out = probe.process.take_stdout();
  probe.first_line = ::orlix::testing::read_line(probe.out.get());
  return probe;
}

std::vector<int> numbers_after(const std::string& line, std::string_view word) {
  std::istringstream in(line.substr(word.size()));
  std::vector<int> values;
  for (long long v; in >> v;) values.push_back(static_cast<int>(v));
  return values;
}

TEST(IsolationOnRealProcesses, SealBindEstablishThenDropAKilledRendererAndCatchAMovedThread) {
  Probe probe = start_probe();
  if (probe.first_line.starts_with("refused")) GTEST_SKIP() << probe.first_line;
  ASSERT_TRUE(probe.first_line.starts_with("control ")) << probe.first_line;
  const platform::CpuMask control = std::stoull(probe.first_line.substr(8));
  const std::string pids_line = ::orlix::testing::read_line(probe.out.get());
  const std::vector<int> pids = numbers_after(pids_line, "pids ");
  ASSERT_EQ(pids.size(), 2u) << pids_line;
  const int network = pids[0];
  const int web = pids[1];
  ASSERT_EQ(::orlix::testing::read_line(probe.out.get()), "hardened");

  // Every thread of both helpers left the control CPU, which they had
  // inherited from the pinned thread that started them; the network
  // process runs at the viewer's nice + 5.
  const int base_nice = *platform::read_process_nice(probe.process.id());
  for (const int pid : {network, web}) {
    const std::vector<int> tids = *platform::list_thread_ids(pid);
    EXPECT_GT(tids.size(), 1u);
    for (const int tid : tids) {
      const platform::CpuMask mask = *platform::read_thread_affinity(tid);
      EXPECT_EQ(mask & control, 0u) << tid;
      EXPECT_NE(mask, 0u) << tid;
    }
  }
  EXPECT_EQ(platform::read_process_nice(network), base_nice + kBrowserNiceStep);
  EXPECT_EQ(probe.ask("verify"), "ok");
  EXPECT_EQ(probe.ask("snapshot"), "census " + std::to_string(network) + " " + std::to_string(web));

  // A killed renderer is dropped from the census without failure.
  auto renderer = platform::ProcessHandle::open(web);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->kill());
  while (!*renderer->has_exited()) {
    pollfd p{.fd = renderer->fd(), .events = POLLIN, .revents = 0};
    ::poll(&p, 1, -1);
  }
  EXPECT_EQ(probe.ask("membership"), "ok");
  EXPECT_EQ(probe.ask("snapshot"), "census " + std::to_string(network));

  // One thread of the network process moved onto the control CPU.
  const std::vector<int> tids = *platform::list_thread_ids(network);
  const int moved = tids.back();
  const platform::CpuMask browser_mask = *platform::read_thread_affinity(moved);
  ASSERT_TRUE(platform::set_thread_affinity(moved, control));
  EXPECT_TRUE(probe.ask("verify").starts_with("failed"));
  ASSERT_TRUE(platform::set_thread_affinity(moved, browser_mask));
  EXPECT_EQ(probe.ask("verify"), "ok");

  // One thread of it at another priority.
  ASSERT_TRUE(platform::set_thread_nice(moved, base_nice + kBrowserNiceStep + 2));
  EXPECT_TRUE(probe.ask("verify").starts_with("failed"));

  // Closing the job ends the whole group, the viewer last with 126.
  probe.process.close_stdin();
  auto status = probe.process.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, platform::ExitStatus::exited(126));
  auto left = platform::ProcessGroupJob::for_group(probe.process.id())->members();
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
}

// A job nobody belongs to: the topology reads no member.
class NoJob final : public platform::Job {
 public:
  platform::OsResult<std::vector<platform::ProcessIdentity>> members() override { return {}; }
  platform::OsResult<platform::MemberState> member_state(const platform::ProcessHandle&) override {
    return platform::MemberState::gone;
  }
  platform::OsResult<void> terminate(int) override { return {}; }
};

TEST(TopologyFromSysfs, ReadsTheCpuListsOfTheFolderItIsGiven) {
  const platform::CpuMask mine = *platform::read_thread_affinity(platform::current_process_id());
  if (std::popcount(mine) < 2 || std::bit_width(mine) > 63) GTEST_SKIP() << "needs two CPUs below 63";
  const std::string all = "0-" + std::to_string(std::bit_width(mine) - 1);
  struct Case {
    std::string online;
    std::string isolated;
    bool ok;
  };
  const Case cases[] = {
      {all, "", true},
      {all, "\n", true},
      {all, std::to_string(std::bit_width(mine) - 1), false},  // an isolated CPU
      {all + ",0", "", false},                                  // a CPU listed twice
      {all + ",64", "", false},                                 // a second processor group
      {"0", "", false},  // the mask names CPUs that are not online
  };
  for (const Case& c : cases) {
    ::orlix::testing::TempFolder sysfs;
    std::ofstream(sysfs / "online") << c.online << "\n";
    std::ofstream(sysfs / "isolated") << c.isolated;
    NoJob job;
    auto system = make_job_process_system(job, sysfs.path());
    ToolTopology topology(*system);
    EXPECT_EQ(!topology.policy().failed, c.ok) << c.online << " / " << c.isolated << ": " << topology.policy().failure;
    if (c.ok) {
      EXPECT_EQ(topology.policy().host_mask, mine);
      EXPECT_EQ(topology.policy().control_mask, mine & (~mine + 1));
    }
  }
  NoJob job;
  auto system = make_job_process_system(job, "/nonexistent");
  ToolTopology topology(*system);
  EXPECT_TRUE(topology.policy().failed);
}

}  // namespace
}  // namespace orlix::tool
