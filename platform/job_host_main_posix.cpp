// orlix_job_host: keeps one worker and everything it starts in a job that
// ends with its owner. Started by HostedWorker (job_host.hpp) as
//   orlix_job_host <program> [arguments...]
// with the worker's standard streams as 0, 1 and 2, the channel to its
// owner as 3 and the worker's environment as its own.
//
// It becomes a child subreaper before it starts the worker, so every process
// below the worker is re-parented to it, never to init, whatever it does
// (setsid and double forks included); it can therefore find each of them
// through /proc/<pid>/task/<tid>/children and kill it by pidfd.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/close_range.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/job_host_protocol_posix.hpp"
#include "platform/pidfd_compat_posix.hpp"
#include "platform/process_tree.hpp"
#include "platform/procfs.hpp"

extern char** environ;

namespace {

namespace protocol = orlix::platform::job_host_protocol;
constexpr int kChannel = protocol::kChannelFd;

void send_message(char kind, int value, int fd_to_pass) {
  char data[1 + sizeof(int)];
  data[0] = kind;
  std::memcpy(data + 1, &value, sizeof value);
  iovec io{data, sizeof data};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd_to_pass >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd_to_pass, sizeof fd_to_pass);
  }
  while (::sendmsg(kChannel, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// Kills `pid` only while it still is the process found below us: the pidfd
// pins one process, and its parent (read while that process is known to be
// alive) must be one of ours.
void kill_if_ours(int pid, const std::set<int>& ours) {
  const int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0) return;
  const auto status = orlix::platform::read_process_status(pid);
  if (status && ::pidfd_send_signal(pidfd, 0, nullptr, 0) == 0 && ours.contains(status->parent)) {
    ::pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
  }
  ::close(pidfd);
}

// The worker, until it has been reaped and its owner told how it ended.
pid_t g_worker = -1;

void note_reaped(pid_t pid, int status) {
  if (pid <= 0 || pid != g_worker) return;
  g_worker = -1;
  send_message(protocol::kWorkerEnded, status, -1);
}

void reap_ready() {
  int status = 0;
  pid_t pid = 0;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) note_reaped(pid, status);
}

// Kills everything below this process and reaps it. Orphans come back to us
// as they lose their parents, so the walk repeats until nothing is left.
void kill_everything() {
  for (;;) {
    const std::vector<int> below = orlix::platform::descendants_of(::getpid());
    if (below.empty()) {
      reap_ready();
      return;
    }
    std::set<int> ours(below.begin(), below.end());
    ours.insert(::getpid());
    for (int pid : below) kill_if_ours(pid, ours);
    // Something is below us, so we have a child to wait for.
    int status = 0;
    const pid_t reaped = ::waitpid(-1, &status, 0);
    if (reaped < 0 && errno != EINTR && errno != ECHILD) return;
    note_reaped(reaped, status);
    reap_ready();
  }
}

int replace_with_null(int fd) {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return -1;
  const int rc = ::dup2(null, fd);
  ::close(null);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  struct stat channel_stat {};
  if (::fstat(kChannel, &channel_stat) != 0 || !S_ISSOCK(channel_stat.st_mode) || argc < 2) {
    return protocol::kNoChannelExit;
  }
  // The worker must not hold the channel, or the host would never see its
  // owner go; nor anything else its owner's parents left open.
  ::fcntl(kChannel, F_SETFD, FD_CLOEXEC);
  ::close_range(kChannel + 1, ~0U, 0);

  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    send_message(protocol::kNotSubreaper, errno, -1);
    return 1;
  }

  // SIGCHLD arrives through a descriptor beside the channel; the worker
  // starts with no signal blocked and every one at its default.
  sigset_t chld;
  ::sigemptyset(&chld);
  ::sigaddset(&chld, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &chld, nullptr);
  const int children_changed = ::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);

  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  ::sigfillset(&all);
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t worker = -1;
  const int spawned = ::posix_spawn(&worker, argv[1], nullptr, &attributes, argv + 1, environ);
  ::posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    send_message(protocol::kWorkerNotStarted, spawned, -1);
    return 1;
  }
  const int worker_pidfd = ::pidfd_open(worker, 0);
  if (worker_pidfd < 0 || children_changed < 0) {
    // No way to hand the worker over: nothing of it may stay.
    kill_everything();
    return 1;
  }
  // The pipes are the worker's alone now: its owner sees their end when the
  // worker (and whatever it passed them to) lets go of them. Let go before
  // the owner hears of the worker, so that once the worker has ended, the
  // owner's next write fails at once instead of reaching this copy.
  replace_with_null(STDIN_FILENO);
  replace_with_null(STDOUT_FILENO);
  replace_with_null(STDERR_FILENO);
  send_message(protocol::kWorkerStarted, worker, worker_pidfd);
  ::close(worker_pidfd);
  g_worker = worker;

  for (;;) {
    pollfd fds[2] = {{kChannel, POLLIN, 0}, {children_changed, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      signalfd_siginfo info;
      while (::read(children_changed, &info, sizeof info) > 0) {
      }
      reap_ready();
    }
    if (fds[0].revents == 0) continue;
    char command = 0;
    const ssize_t n = ::recv(kChannel, &command, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the owner let go of the job, or died
    if (command == protocol::kTerminate) {
      kill_everything();
      send_message(protocol::kTerminated, 0, -1);
    }
  }
  kill_everything();
  return 0;
}
