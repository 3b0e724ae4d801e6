#include "platform/job_host.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/job_host_protocol_posix.hpp"
#include "platform/pidfd_compat_posix.hpp"
#include "platform/process.hpp"
#include "platform/process_handle.hpp"
#include "platform/process_tree.hpp"
#include "platform/procfs.hpp"

namespace orlix::platform {

namespace protocol = job_host_protocol;

struct JobHostJob::State {
  ChildProcess host;
  UniqueFd channel;

  explicit State(ChildProcess child) : host(std::move(child)) {}

  // Our end closed: the host ends everything below it and exits. It is our
  // child, so we reap it; one that does not finish in time is killed (its
  // work is then the kernel's: what it had killed dies anyway).
  void end_host() {
    if (!channel) return;
    channel.reset();
    auto ended = host.wait_for(std::chrono::seconds(10));
    if (!ended || !*ended) {
      (void)host.kill();
      (void)host.wait();
    }
  }
};

struct HostedWorker::State {
  std::unique_ptr<JobHostJob> job;
  UniqueFd in;
  UniqueFd out;
  UniqueFd worker_pidfd;
  int worker_pid = -1;
};

namespace {

constexpr std::chrono::seconds kStartReplyLimit{30};

std::unexpected<JobHostError> job_failure(JobHostFailure failure, int error_number, std::string_view what) {
  return std::unexpected(JobHostError{failure, os_error(error_number, what)});
}

struct StartReply {
  char kind = 0;
  int error_number = 0;
  UniqueFd pidfd;
};

// One message from the host, with a descriptor if it sent one; kind 0 when
// the host went away or said nothing in time.
StartReply read_start_reply(int channel) {
  StartReply reply;
  pollfd p{channel, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kStartReplyLimit).count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return reply;

  char data[1 + sizeof(int)] = {};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec io{data, sizeof data};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n = 0;
  do {
    n = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return reply;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
      reply.pidfd.reset(fd);
    }
  }
  reply.kind = data[0];
  if (static_cast<std::size_t>(n) == sizeof data) std::memcpy(&reply.error_number, data + 1, sizeof(int));
  return reply;
}

bool send_byte(int channel, char byte) {
  ssize_t n = 0;
  do {
    n = ::send(channel, &byte, 1, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

}  // namespace

std::expected<HostedWorker, JobHostError> HostedWorker::start(const HostedWorkerOptions& options) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    return job_failure(JobHostFailure::host_not_started, errno, "cannot create the job channel");
  }
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);

  std::vector<std::string> arguments;
  arguments.reserve(options.arguments.size() + 1);
  arguments.push_back(options.program);
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  auto host = ChildProcess::spawn({
      .program = options.host_program,
      .arguments = std::move(arguments),
      .environment = options.environment,
      .stdin_mode = Stdio::pipe,
      .stdout_mode = Stdio::pipe,
      .stderr_mode = Stdio::null,
      .inherited_descriptors = {{.source = theirs.get(), .target = protocol::kChannelFd}},
  });
  if (!host) {
    return std::unexpected(JobHostError{JobHostFailure::host_not_started, std::move(host.error())});
  }
  // Only the host may hold the other end, or its end would never close.
  theirs.reset();

  auto job_state = std::make_unique<JobHostJob::State>(std::move(*host));
  job_state->channel = std::move(ours);
  StartReply reply = read_start_reply(job_state->channel.get());
  if (reply.kind != protocol::kWorkerStarted || !reply.pidfd) {
    job_state->end_host();
    switch (reply.kind) {
      case protocol::kNotSubreaper:
        return job_failure(JobHostFailure::not_subreaper, reply.error_number, "the job host cannot keep a job");
      case protocol::kWorkerNotStarted:
        return job_failure(JobHostFailure::worker_not_started, reply.error_number,
                           "cannot start " + options.program);
      default:
        return job_failure(JobHostFailure::no_pidfd, EPROTO, "the job host gave no worker back");
    }
  }
  auto state = std::make_unique<State>();
  state->in = job_state->host.take_stdin();
  state->out = job_state->host.take_stdout();
  state->job.reset(new JobHostJob(std::move(job_state)));
  state->worker_pidfd = std::move(reply.pidfd);
  state->worker_pid = reply.error_number;
  return HostedWorker(std::move(state));
}

JobHostJob::JobHostJob(std::unique_ptr<State> state) : state_(std::move(state)) {}

JobHostJob::~JobHostJob() { release(); }

void JobHostJob::release() { state_->end_host(); }

int JobHostJob::host_id() const { return state_->host.id(); }

OsResult<std::vector<ProcessIdentity>> JobHostJob::members() {
  std::vector<ProcessIdentity> found;
  if (!state_->channel) return found;
  for (const int pid : descendants_of(host_id())) {
    auto status = read_process_status(pid);
    if (!status) {
      if (status.error().code == ESRCH) continue;  // ended since the listing
      return std::unexpected(std::move(status).error());
    }
    if (!status->is_ended()) found.push_back({pid, status->start_time});
  }
  std::sort(found.begin(), found.end());
  return found;
}

OsResult<MemberState> JobHostJob::member_state(const ProcessHandle& process) {
  ORLIX_TRY(const bool exited, process.has_exited());
  if (exited) return MemberState::gone;
  auto status = read_process_status(process.pid());
  if (!status) {
    if (status.error().code == ESRCH) return MemberState::gone;
    return std::unexpected(std::move(status).error());
  }
  if (status->is_ended() || status->start_time != process.start_time()) return MemberState::gone;
  ORLIX_TRY(const bool below, is_below(process.pid(), host_id()));
  if (below && state_->channel) return MemberState::member;
  ORLIX_TRY(const bool exited_now, process.has_exited());
  return exited_now ? MemberState::gone : MemberState::outside;
}

// The caller is never a member: `code` has nobody to end with it.
OsResult<void> JobHostJob::terminate(int /*code*/) {
  if (!state_->channel) return fail_os(EBADF, "the job is released");
  if (!send_byte(state_->channel.get(), protocol::kTerminate)) return fail_os(errno, "cannot reach the job host");
  char answer = 0;
  ssize_t n = 0;
  do {
    n = ::recv(state_->channel.get(), &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n != 1 || answer != protocol::kTerminated) return fail_os(EPIPE, "the job host did not answer");
  return {};
}

HostedWorker::HostedWorker(std::unique_ptr<State> state) : state_(std::move(state)) {}
HostedWorker::HostedWorker(HostedWorker&&) noexcept = default;
HostedWorker& HostedWorker::operator=(HostedWorker&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}
HostedWorker::~HostedWorker() { release(); }

UniqueFd HostedWorker::take_stdin() { return std::move(state_->in); }
UniqueFd HostedWorker::take_stdout() { return std::move(state_->out); }

Job& HostedWorker::job() { return *state_->job; }

int HostedWorker::worker_id() const { return state_->worker_pid; }

bool HostedWorker::worker_running() const {
  pollfd p{state_->worker_pidfd.get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

OsResult<void> HostedWorker::kill_worker() {
  if (::pidfd_send_signal(state_->worker_pidfd.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    return fail_os(errno, "cannot kill the worker");
  }
  return {};
}

OsResult<bool> HostedWorker::wait_worker_for(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{state_->worker_pidfd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(left.count(), 1 << 30))));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return fail_os(errno, "cannot wait for the worker");
    if (ready == 0 && left.count() <= 0) return false;
  }
}

OsResult<void> HostedWorker::wait_worker() {
  for (;;) {
    ORLIX_TRY(const bool ended, wait_worker_for(std::chrono::hours(24)));
    if (ended) return {};
  }
}

OsResult<void> HostedWorker::terminate_job() { return state_->job->terminate(1); }

void HostedWorker::release() {
  if (state_) state_->job->release();
}

}  // namespace orlix::platform
