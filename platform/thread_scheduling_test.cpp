#include "platform/thread_scheduling.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/process.hpp"
#include "platform/procfs.hpp"
#include "testing/child_lines.hpp"

namespace orlix::platform {
namespace {

// A real process with several threads, each of which Linux schedules on
// its own.
struct Threads {
  ChildProcess process;
  UniqueFd out;
};

Threads start_threads(int count) {
  auto child = ChildProcess::spawn(
      {.program = ORLIX_FAKE_THREADS, .arguments = {std::to_string(count)}, .stdout_mode = Stdio::pipe});
  EXPECT_TRUE(child);
  Threads threads{std::move(*child), {}};
  threads.out = threads.process.take_stdout();
  EXPECT_EQ(testing::read_line(threads.out.get()), "ready");
  return threads;
}

// Two CPUs this test may use: the lowest two of its own mask.
std::pair<CpuMask, CpuMask> two_cpus() {
  const CpuMask mine = *read_thread_affinity(0);
  const CpuMask first = mine & -mine;
  const CpuMask rest = mine & ~first;
  return {first, rest & -rest};
}

TEST(ThreadScheduling, InstallReachesEveryThreadAndTheReadSeesOneMask) {
  const auto [control, other] = two_cpus();
  if (other == 0) GTEST_SKIP() << "needs two CPUs";
  Threads threads = start_threads(5);
  const int pid = threads.process.id();
  ASSERT_EQ(list_thread_ids(pid)->size(), 6u);

  ASSERT_TRUE(install_process_affinity(pid, other));
  const std::vector<int> tids = *list_thread_ids(pid);
  for (const int tid : tids) EXPECT_EQ(*read_thread_affinity(tid), other);
  EXPECT_EQ(read_process_affinity(pid), other);

  // One thread moved onto another CPU: the process has no mask any more.
  const int moved = tids.back();
  ASSERT_TRUE(set_thread_affinity(moved, control));
  auto mixed = read_process_affinity(pid);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().code, EDOM);

  ASSERT_TRUE(threads.process.kill());
  ASSERT_TRUE(threads.process.wait());
}

// A thread that widened itself over both CPUs is taken back to the
// allowed one; a thread wholly on the other CPU is left for the check.
TEST(ThreadScheduling, NarrowingTakesBackWidenedThreadsOnly) {
  const auto [control, other] = two_cpus();
  if (other == 0) GTEST_SKIP() << "needs two CPUs";
  Threads threads = start_threads(3);
  const int pid = threads.process.id();
  ASSERT_TRUE(install_process_affinity(pid, other));
  const std::vector<int> tids = *list_thread_ids(pid);
  ASSERT_TRUE(set_thread_affinity(tids[1], control | other));
  ASSERT_TRUE(narrow_widened_threads(pid, other));
  EXPECT_EQ(read_process_affinity(pid), other);

  ASSERT_TRUE(set_thread_affinity(tids[2], control));
  ASSERT_TRUE(narrow_widened_threads(pid, other));
  EXPECT_EQ(*read_thread_affinity(tids[2]), control);
  EXPECT_FALSE(read_process_affinity(pid));

  ASSERT_TRUE(threads.process.kill());
  ASSERT_TRUE(threads.process.wait());
}

TEST(ThreadScheduling, NiceIsInstalledOnEveryThreadAndOnlyLowered) {
  Threads threads = start_threads(3);
  const int pid = threads.process.id();
  const int base = *read_process_nice(pid);
  ASSERT_LE(base, 14);

  ASSERT_TRUE(install_process_nice(pid, base + 5));
  EXPECT_EQ(read_process_nice(pid), base + 5);
  // A thread already below the floor stays where it is.
  const int low = list_thread_ids(pid)->front();
  ASSERT_TRUE(set_thread_nice(low, base + 7));
  ASSERT_TRUE(install_process_nice(pid, base + 5));
  EXPECT_EQ(read_thread_nice(low), base + 7);
  auto mixed = read_process_nice(pid);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().code, EDOM);

  ASSERT_TRUE(threads.process.kill());
  ASSERT_TRUE(threads.process.wait());
}

TEST(ThreadScheduling, TheCallingThreadCanBePinnedAndRestored) {
  const auto [control, other] = two_cpus();
  const CpuMask before = *read_thread_affinity(0);
  std::thread pinned([&] {
    ASSERT_TRUE(set_thread_affinity(0, control));
    EXPECT_EQ(read_thread_affinity(0), control);
    EXPECT_EQ(read_thread_affinity(current_thread_id()), control);
  });
  pinned.join();
  EXPECT_EQ(read_thread_affinity(0), before);  // other threads keep their mask
  (void)other;
}

TEST(ThreadScheduling, AGoneProcessIsEsrch) {
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_EXIT});
  ASSERT_TRUE(child);
  const int pid = child->id();
  ASSERT_TRUE(child->wait());
  EXPECT_EQ(read_process_affinity(pid).error().code, ESRCH);
  EXPECT_EQ(install_process_nice(pid, 10).error().code, ESRCH);
}

}  // namespace
}  // namespace orlix::platform
