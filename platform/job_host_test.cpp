/*
 * Runs real host and helper processes through HostedWorker and checks what is left alive after
 * each way a job can end. The detaching helper writes the pid of its grandchild as its first line;
 * the tests read that line and then follow the grandchild by pidfd, since it is not their child
 * and cannot be waited for. Other helpers print their environment or descriptors, or exit with a
 * given status, to show what the worker receives and what comes back to its owner.
 */
#include "platform/job_host.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pidfd_compat_posix.hpp"
#include "platform/process.hpp"
#include "platform/process_handle.hpp"

namespace orlix::platform {
namespace {

using namespace std::chrono_literals;

// Reads single bytes so that nothing after the newline is taken from the pipe. The end of the pipe
// also ends the line, so the result can be empty, and std::stoi then throws.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A process that is not our child, watched through a pidfd: ended is a
// condition we can wait on (up to a minute, never a fixed sleep).
bool ends_within_a_minute(int pid) {
  UniqueFd pidfd(::pidfd_open(pid, 0));
  // No such process means it has ended and been reaped already; any other error counts as a
  // failure.
  if (!pidfd) return errno == ESRCH;
  pollfd p{pidfd.get(), POLLIN, 0};
  return ::poll(&p, 1, 60'000) == 1;
}

// A process that has ended but is not yet reaped counts as dead, because its pidfd is already
// readable.
bool alive(int pid) {
  UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd) return false;
  pollfd p{pidfd.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

HostedWorkerOptions detach_options(std::vector<std::string> arguments = {}) {
  return {.host_program = ORLIX_JOB_HOST, .program = ORLIX_FAKE_DETACH, .arguments = std::move(arguments)};
}

class JobHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ignore_sigpipe(); }
};

TEST_F(JobHostTest, TheWorkerGetsItsPipesAndEnvironment) {
  auto worker = HostedWorker::start({.host_program = ORLIX_JOB_HOST,
                                     .program = ORLIX_FAKE_ENV,
                                     .environment = {{"ONLY", "this"}, {"BYTES", "\xff\xfe"}}});
  ASSERT_TRUE(worker.has_value()) << worker.error().os.message;
  UniqueFd out = worker->take_stdout();
  const auto text = read_to_end(out.get(), 1 << 16);
  ASSERT_TRUE(text.has_value());
  // The two variables are the whole output, so nothing of the test's own environment came through
  // the host, and the bytes that are not UTF-8 arrived unchanged.
  EXPECT_EQ(*text, "BYTES=\xff\xfe\nONLY=this\n");
  ASSERT_TRUE(worker->wait_worker().has_value());
  EXPECT_FALSE(worker->worker_running());
}

TEST_F(JobHostTest, TerminateEndsADetachedGrandchild) {
  auto worker = HostedWorker::start(detach_options());
  ASSERT_TRUE(worker.has_value());
  UniqueFd out = worker->take_stdout();
  // Blocks until the helper has written the line, so the grandchild exists before anything is
  // checked.
  const int grandchild = std::stoi(read_line(out.get()));
  ASSERT_TRUE(alive(grandchild));
  EXPECT_TRUE(worker->worker_running());
  ASSERT_TRUE(worker->terminate_job().has_value());
  // Synchronous: once the host answers, nothing of the job is left.
  EXPECT_FALSE(alive(grandchild));
  EXPECT_FALSE(worker->worker_running());
  // A terminate leaves the host running with its channel open. This time it finds nothing below
  // itself and answers at once.
  ASSERT_TRUE(worker->terminate_job().has_value()) << "a second terminate finds nothing to do";
}

TEST_F(JobHostTest, ReleaseEndsEverythingEvenAfterTheWorkerLeft) {
  auto worker = HostedWorker::start(detach_options({"exit"}));
  ASSERT_TRUE(worker.has_value());
  UniqueFd out = worker->take_stdout();
  const int grandchild = std::stoi(read_line(out.get()));
  // Waits for the worker alone, through its pidfd; the job and the host go on.
  ASSERT_TRUE(worker->wait_worker().has_value());
  EXPECT_TRUE(alive(grandchild)) << "the worker's exit leaves its detached child to the job";
  worker->release();
  // Needs no waiting: release returns after the host has exited, and the host exits only after its
  // kill loop is done.
  EXPECT_FALSE(alive(grandchild));
}

TEST_F(JobHostTest, KillingTheWorkerLeavesTheJobToRelease) {
  auto worker = HostedWorker::start(detach_options());
  ASSERT_TRUE(worker.has_value());
  UniqueFd out = worker->take_stdout();
  const int grandchild = std::stoi(read_line(out.get()));
  ASSERT_TRUE(worker->kill_worker().has_value());
  ASSERT_TRUE(worker->wait_worker().has_value());
  EXPECT_FALSE(worker->worker_running());
  // The worker has ended by now, and kill_worker takes ESRCH as success.
  EXPECT_TRUE(worker->kill_worker().has_value()) << "killing an ended worker succeeds";
  EXPECT_TRUE(alive(grandchild));
  { HostedWorker gone = std::move(*worker); }
  // The move took the job along, so the inner object's destructor ended it. The moved-from worker
  // holds no state and does nothing at the end of the test.
  EXPECT_FALSE(alive(grandchild));
}

// The owner is a process of its own here, so that it can be killed without running any destructor.
// The kernel then closes its end of the channel, which is all the host needs to see.
TEST_F(JobHostTest, TheJobEndsWithItsOwnerHoweverItDies) {
  auto owner = ChildProcess::spawn({.program = ORLIX_FAKE_JOB_OWNER,
                                    .arguments = {ORLIX_JOB_HOST, ORLIX_FAKE_DETACH},
                                    .stdout_mode = Stdio::pipe});
  ASSERT_TRUE(owner.has_value());
  UniqueFd out = owner->take_stdout();
  const int grandchild = std::stoi(read_line(out.get()));
  ASSERT_TRUE(alive(grandchild));
  ASSERT_TRUE(owner->kill().has_value());
  ASSERT_TRUE(owner->wait().has_value());
  // The host is not our child and works on its own after the owner's death, so the end has to be
  // waited for rather than checked at once.
  EXPECT_TRUE(ends_within_a_minute(grandchild));
}

TEST_F(JobHostTest, TheJobSeenThroughTheJobInterface) {
  auto worker = HostedWorker::start(detach_options());
  ASSERT_TRUE(worker.has_value());
  UniqueFd out = worker->take_stdout();
  const int grandchild = std::stoi(read_line(out.get()));
  Job& job = worker->job();
  const auto members = job.members();
  ASSERT_TRUE(members.has_value());
  std::vector<int> pids;
  for (const ProcessIdentity& member : *members) pids.push_back(member.pid);
  // The host itself is not counted, as the listing holds only what is below it.
  EXPECT_EQ(pids.size(), 2u) << "the worker and its detached grandchild";
  EXPECT_NE(std::find(pids.begin(), pids.end(), worker->worker_id()), pids.end());
  EXPECT_NE(std::find(pids.begin(), pids.end(), grandchild), pids.end());
  EXPECT_TRUE(std::is_sorted(members->begin(), members->end()));

  // Opened while the grandchild is alive, so that the same handle can be asked again after the
  // terminate.
  auto inside = ProcessHandle::open(grandchild);
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(job.member_state(*inside), MemberState::member);
  auto ours = ProcessHandle::open(::getpid());
  ASSERT_TRUE(ours.has_value());
  // The test process is above the host, not below it, and is still running, so it is outside
  // rather than gone.
  EXPECT_EQ(job.member_state(*ours), MemberState::outside);

  ASSERT_TRUE(job.terminate(1).has_value());
  EXPECT_EQ(job.member_state(*inside), MemberState::gone);
  EXPECT_TRUE(job.members().value().empty());
}

// The failures come from successive stages of start: spawning the host, the host spawning the
// worker, and the host's reply.
TEST_F(JobHostTest, FailuresInTheOrderTheyHappen) {
  auto no_host = HostedWorker::start({.host_program = "/nonexistent/orlix_job_host", .program = ORLIX_FAKE_EXIT});
  ASSERT_FALSE(no_host.has_value());
  EXPECT_EQ(no_host.error().failure, JobHostFailure::host_not_started);

  auto no_worker = HostedWorker::start({.host_program = ORLIX_JOB_HOST, .program = "/nonexistent/worker"});
  ASSERT_FALSE(no_worker.has_value());
  EXPECT_EQ(no_worker.error().failure, JobHostFailure::worker_not_started);
  // The host's posix_spawn error travels back as the int of its kWorkerNotStarted message.
  EXPECT_EQ(no_worker.error().os.code, ENOENT);

  // A "host" that never sends a worker back: the channel just closes.
  auto silent = HostedWorker::start({.host_program = ORLIX_FAKE_EXIT, .program = ORLIX_FAKE_EXIT});
  ASSERT_FALSE(silent.has_value());
  // The closed channel reads as kind 0, which start maps to its default case.
  EXPECT_EQ(silent.error().failure, JobHostFailure::no_pidfd);
}

TEST_F(JobHostTest, TheWorkersErrorStreamAndExitStatusReachTheOwner) {
  struct Case {
    // The first argument is the exit status, the second, if there is one, the text expected on the
    // error stream.
    std::vector<std::string> arguments;
    ExitStatus want;
  };
  const Case cases[] = {{{"3", "said\n"}, ExitStatus::exited(3)}, {{"0"}, ExitStatus::exited(0)}};
  for (const Case& c : cases) {
    auto worker = HostedWorker::start({.host_program = ORLIX_JOB_HOST,
                                       .program = ORLIX_FAKE_EXIT,
                                       .arguments = c.arguments,
                                       .stdin_mode = Stdio::null,
                                       .stderr_mode = Stdio::pipe});
    ASSERT_TRUE(worker.has_value()) << worker.error().os.message;
    EXPECT_FALSE(worker->take_stdin()) << "a null input has no pipe";
    UniqueFd err = worker->take_stderr();
    // The host let go of its copy: the end comes with the worker's.
    EXPECT_EQ(read_to_end(err.get(), 1 << 16).value_or("?"), c.arguments.size() > 1 ? c.arguments[1] : "");
    ASSERT_TRUE(worker->wait_worker().has_value());
    // The worker's end can be seen before the host has reaped it and sent the status, hence a
    // limit above zero.
    EXPECT_EQ(worker->worker_exit_status(std::chrono::seconds(30)), c.want);
    // The status, told before the terminate's answer, does not confuse it.
    EXPECT_TRUE(worker->terminate_job().has_value());
    // A zero limit is enough because the status was stored by the first call; nothing is read from
    // the channel again.
    EXPECT_EQ(worker->worker_exit_status(std::chrono::seconds(0)), c.want);
  }

  auto killed = HostedWorker::start(detach_options());
  ASSERT_TRUE(killed.has_value());
  EXPECT_TRUE(killed->worker_identity().has_value());
  ASSERT_TRUE(killed->kill_worker().has_value());
  ASSERT_TRUE(killed->wait_worker().has_value());
  // A death by signal must arrive as such and not be mistaken for an exit with status 0.
  EXPECT_EQ(killed->worker_exit_status(std::chrono::seconds(30)), ExitStatus::signalled(SIGKILL));
  EXPECT_EQ(killed->worker_identity().error().code, ESRCH);
}

TEST_F(JobHostTest, TheChannelStaysWithTheHost) {
  // The worker (fake_fds lists its open descriptors) holds 0, 1 and 2 only:
  // neither the channel nor anything our own parents left open.
  auto worker = HostedWorker::start({.host_program = ORLIX_JOB_HOST, .program = ORLIX_FAKE_FDS});
  ASSERT_TRUE(worker.has_value());
  UniqueFd out = worker->take_stdout();
  // Before it starts the worker, the host marks descriptor 3 close-on-exec and closes all from 4
  // up, which leaves the three standard streams.
  EXPECT_EQ(read_to_end(out.get(), 1 << 16).value_or("?"), "0\n1\n2\n");
}

}  // namespace
}  // namespace orlix::platform
