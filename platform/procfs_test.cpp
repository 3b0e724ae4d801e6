/*
 * Checks the stat parser on fixed lines and the live readers against this process and children it
 * spawns. Live values are compared with what other system calls report, or bounded by memory size
 * and elapsed time where no exact value is known. Tests that depend on another process or thread
 * first wait for it, through waitid, a ready line or a condition variable, so that the state they
 * read is settled.
 */
#include "platform/procfs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/process.hpp"
#include "platform/thread_scheduling.hpp"
#include "testing/child_lines.hpp"

namespace orlix::platform {
namespace {

TEST(ParseProcessStat, ReadsTheFieldsAfterTheLastParenthesis) {
  // Fields 3 to 22: state, ppid, pgrp, session, tty, tpgid, flags, 4 fault
  // counts, 4 times, priority, nice, threads, itrealvalue, starttime.
  const std::string tail = " S 1 77 78 0 -1 0 0 0 0 0 0 0 0 0 20 5 3 0 123456 100 200";
  struct Case {
    std::string line;
    bool parses;
  };
  // The accepted lines differ just in the command name, so one set of expected values serves them
  // all. The rejected ones have no parentheses, too few fields, a two-letter state and a process
  // group that is not a number.
  const Case cases[] = {
      {"42 (sleep)" + tail, true},
      {"42 (a) Z 1 (b)" + tail, true},  // a command name that imitates fields
      {"42 (two words)" + tail, true},
      {"42 ()" + tail, true},
      {"42 sleep" + tail, false},
      {"42 (sleep) S 1 77", false},
      {"42 (sleep) SS 1 77 78 0 -1 0 0 0 0 0 0 0 0 0 20 5 3 0 123456", false},
      {"42 (sleep) S 1 x 78 0 -1 0 0 0 0 0 0 0 0 0 20 5 3 0 123456", false},
  };
  for (const Case& c : cases) {
    auto status = parse_process_stat(c.line);
    ASSERT_EQ(status.has_value(), c.parses) << c.line;
    if (!status) continue;
    EXPECT_EQ(status->state, 'S');
    EXPECT_EQ(status->parent, 1);
    EXPECT_EQ(status->group, 77);
    EXPECT_EQ(status->session, 78);
    EXPECT_EQ(status->nice, 5);
    EXPECT_EQ(status->threads, 3);
    EXPECT_EQ(status->start_time, 123456u);
  }
}

TEST(ProcessStatus, DescribesThisProcessAndStaysTheSame) {
  auto first = read_process_status(::getpid());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->group, ::getpgrp());
  EXPECT_EQ(first->parent, ::getppid());
  EXPECT_FALSE(first->is_ended());
  auto second = read_process_status(::getpid());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->start_time, first->start_time);
}

TEST(ProcessStatus, AnEndedProcessIsAZombieThenGone) {
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_EXIT});
  ASSERT_TRUE(child);
  const int pid = child->id();
  // Not yet reaped: still listed, but ended.
  ::siginfo_t info{};
  // WNOWAIT waits for the exit but leaves the child unreaped, so its pid stays a zombie until
  // child->wait() below.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  auto zombie = read_process_status(pid);
  ASSERT_TRUE(zombie);
  EXPECT_TRUE(zombie->is_ended());
  auto pss = read_pss_bytes(pid);
  // Either answer is accepted: an empty rollup read as 0 bytes, or ESRCH.
  ASSERT_TRUE(pss || pss.error().code == ESRCH);
  if (pss) {
    EXPECT_EQ(*pss, 0u);
  }

  ASSERT_TRUE(child->wait());
  auto gone = read_process_status(pid);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, ESRCH);
  EXPECT_EQ(read_executable_name(pid).error().code, ESRCH);
}

TEST(ThreadIds, ListAThreadWhileItRuns) {
  std::mutex mutex;
  std::condition_variable changed;
  int tid = 0;
  bool done = false;
  std::thread worker([&] {
    std::unique_lock lock(mutex);
    tid = current_thread_id();
    changed.notify_all();
    // Waiting releases the mutex, which lets the test thread see tid, and keeps this thread alive
    // until the ids have been listed.
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return tid != 0; });
  }
  auto tids = list_thread_ids(::getpid());
  ASSERT_TRUE(tids);
  EXPECT_NE(std::find(tids->begin(), tids->end(), tid), tids->end());
  EXPECT_NE(std::find(tids->begin(), tids->end(), ::getpid()), tids->end());
  EXPECT_TRUE(std::is_sorted(tids->begin(), tids->end()));
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  worker.join();
}

TEST(ExecutableName, IsTheProgramFilesLastComponent) {
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_WEBKITWEBPROCESS, .stdout_mode = Stdio::pipe});
  ASSERT_TRUE(child);
  UniqueFd out = child->take_stdout();
  // The line comes from the started program itself, so exe already points to it when it is read.
  ASSERT_EQ(testing::read_line(out.get()), "ready");
  auto name = read_executable_name(child->id());
  ASSERT_TRUE(name) << name.error().message;
  EXPECT_EQ(*name, "WebKitWebProcess");
  ASSERT_TRUE(child->kill());
  ASSERT_TRUE(child->wait());
}

TEST(Pss, CountsTouchedMemory) {
  auto child = ChildProcess::spawn(
      {.program = ORLIX_FAKE_THREADS, .arguments = {"0", "48"}, .stdout_mode = Stdio::pipe});
  ASSERT_TRUE(child);
  UniqueFd out = child->take_stdout();
  ASSERT_EQ(testing::read_line(out.get()), "ready");
  auto pss = read_pss_bytes(child->id());
  ASSERT_TRUE(pss) << pss.error().message;
  // 48 << 20 is 50331648 bytes, the "48" argument taken as MiB. It is a lower bound because the
  // process has other memory too.
  EXPECT_GE(*pss, 48u << 20);
  ASSERT_TRUE(child->kill());
  ASSERT_TRUE(child->wait());
}

TEST(RunDelay, GrowsWhileTheMainThreadWaitsForItsProcessor) {
  // The main thread and a helper spin on one processor, so each waits
  // runnable while the other runs; the main thread's wait is what counts.
  const int self = static_cast<int>(::getpid());
  // Taken before the first reading, as the end time is after the last, so elapsed covers the whole
  // span between the readings and bounds the growth of the delay.
  const auto started = std::chrono::steady_clock::now();
  auto before = read_run_delay_ns(self);
  ASSERT_TRUE(before) << before.error().message;
  auto previous = read_thread_affinity(0);
  ASSERT_TRUE(previous);
  // x & (~x + 1) keeps the lowest set bit: 0b1100 gives 0b0100. This picks one processor from the
  // thread's present mask.
  const CpuMask one = *previous & (~*previous + 1);
  ASSERT_TRUE(set_thread_affinity(0, one));
  std::atomic<bool> stop{false};
  std::thread helper([&] {
    if (!set_thread_affinity(0, one)) return;
    while (!stop.load()) {
    }
  });
  // Spins instead of sleeping, since a sleeping thread is not runnable and adds no run delay.
  while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(300)) {
  }
  stop.store(true);
  helper.join();
  ASSERT_TRUE(set_thread_affinity(0, *previous));
  auto after = read_run_delay_ns(self);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(after);
  EXPECT_GT(*after, *before);
  EXPECT_LE(*after - *before,
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));

  auto none = read_run_delay_ns(0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, ESRCH);
}

TEST(Umask, IsReadWithoutChangingIt) {
  // Sets a known mask; the old one is put back before the assertions, so a failure cannot leave
  // 027 in force.
  const mode_t previous = ::umask(027);
  auto read = read_umask();
  ::umask(previous);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, 027u);
}

}  // namespace
}  // namespace orlix::platform
