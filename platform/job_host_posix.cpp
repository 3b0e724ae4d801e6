/*
 * Starts a worker through a separate host process and gives its owner the means to watch, kill and
 * end the worker with everything below it. start joins the two processes by a socket pair, waits
 * for the host's first message and keeps the worker's pidfd and pipes in the HostedWorker and the
 * channel in its JobHostJob. From then on the pidfd answers whether the worker runs, while its
 * exit status and the answer to a terminate come over the channel. Closing that channel releases
 * the job, so an open channel also serves as the sign that the job is still held.
 */
#include "platform/job_host.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/job_host_protocol_posix.hpp"
#include "platform/pidfd_compat_posix.hpp"
#include "platform/process.hpp"
#include "platform/process_handle.hpp"
#include "platform/process_tree.hpp"
#include "platform/procfs.hpp"

namespace orlix::platform {

namespace protocol = job_host_protocol;

// The host process and our end of its channel. terminate and worker_exit_status both read from
// this channel and a message is delivered once, so the two must not run at the same time.
struct JobHostJob::State {
  ChildProcess host;
  UniqueFd channel;
  // Filled by whichever of terminate and worker_exit_status meets the message first. The host
  // sends it once, so it has to be kept for later callers.
  std::optional<int> worker_wait_status;  // once the host has said it

  explicit State(ChildProcess child) : host(std::move(child)) {}

  // Our end closed: the host ends everything below it and exits. It is our
  // child, so we reap it; one that does not finish in time is killed (its
  // work is then the kernel's: what it had killed dies anyway).
  void end_host() {
    // An empty channel means the job was released before, which makes a second release, or the
    // destructor after a release, do nothing.
    if (!channel) return;
    // Must come before the wait: the host leaves its loop when it reads the end of the socket, and
    // with our end still open the wait would run its full ten seconds.
    channel.reset();
    auto ended = host.wait_for(std::chrono::seconds(10));
    if (!ended || !*ended) {
      (void)host.kill();
      (void)host.wait();
    }
  }
};

struct HostedWorker::State {
  // Held by pointer inside a State that is itself on the heap, so the reference job() gives out
  // stays valid when the HostedWorker is moved.
  std::unique_ptr<JobHostJob> job;
  UniqueFd in;
  UniqueFd out;
  UniqueFd err;
  // Names this one process even after its pid has been given to another, which the bare worker_pid
  // cannot do.
  UniqueFd worker_pidfd;
  int worker_pid = -1;
};

namespace {

// Bounds the wait for the host's first message only; when it runs out, start ends the host and
// reports no_pidfd.
constexpr std::chrono::seconds kStartReplyLimit{30};

std::unexpected<JobHostError> job_failure(JobHostFailure failure, int error_number, std::string_view what) {
  return std::unexpected(JobHostError{failure, os_error(error_number, what)});
}

// Kind 0 is none of the protocol's letters, so a default message stands for "nothing received".
// The descriptor is owned here and closes with the message unless it is moved out.
struct HostMessage {
  char kind = 0;
  int value = 0;  // the errno, the worker's pid or its wait status
  UniqueFd pidfd;
};

// One message from the host, with a descriptor if it sent one; kind 0 when
// the host went away or said nothing in time (a negative limit: no limit).
HostMessage read_message(int channel, std::chrono::milliseconds limit) {
  HostMessage reply;
  pollfd p{channel, POLLIN, 0};
  int ready = 0;
  do {
    // The limit is cut to 2^30 ms, about 12 days, so that it fits poll's int argument.
    ready =
        ::poll(&p, 1, limit.count() < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(limit.count(), 1 << 30)));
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
    // A descriptor that arrives is close-on-exec from the start, so a process spawned by another
    // thread in between cannot inherit the pidfd.
    n = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return reply;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    // The length must be that of exactly one int before the descriptor is copied out.
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
      reply.pidfd.reset(fd);
    }
  }
  reply.kind = data[0];
  // A whole message is the letter and an int, 5 bytes where int has 4. A shorter one keeps its
  // kind and leaves value at 0.
  if (static_cast<std::size_t>(n) == sizeof data) std::memcpy(&reply.value, data + 1, sizeof(int));
  return reply;
}

// Takes the raw status from the host's waitpid: on Linux a worker that exits with 3 gives 0x0300
// and becomes exited(3), one killed by SIGKILL gives 9 and becomes signalled(9).
ExitStatus exit_status_of(int wait_status) {
  if (WIFSIGNALED(wait_status)) return ExitStatus::signalled(WTERMSIG(wait_status));
  return ExitStatus::exited(WEXITSTATUS(wait_status));
}

// A host that is gone gives false with errno set, not a SIGPIPE. The caller must read errno before
// it calls anything else.
bool send_byte(int channel, char byte) {
  ssize_t n = 0;
  do {
    n = ::send(channel, &byte, 1, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

}  // namespace

// Succeeds only once the host has reported a running worker and passed its pidfd. Each failure
// after the spawn ends the host before returning, so no half-started job is left behind.
std::expected<HostedWorker, JobHostError> HostedWorker::start(const HostedWorkerOptions& options) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    return job_failure(JobHostFailure::host_not_started, errno, "cannot create the job channel");
  }
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);

  std::vector<std::string> arguments;
  arguments.reserve(options.arguments.size() + 1);
  // The program goes first because the host runs its argv[1] and passes argv + 1 on as the
  // worker's own argv: program "w" with argument "3" makes the host's arguments "w 3".
  arguments.push_back(options.program);
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  auto host = ChildProcess::spawn({
      .program = options.host_program,
      .arguments = std::move(arguments),
      .environment = options.environment,
      .inherit_environment = options.inherit_environment,
      .drop_inherited = options.drop_inherited,
      .stdin_mode = options.stdin_mode,
      .stdout_mode = options.stdout_mode,
      .stderr_mode = options.stderr_mode,
      .inherited_descriptors = {{.source = theirs.get(), .target = protocol::kChannelFd}},
  });
  if (!host) {
    return std::unexpected(JobHostError{JobHostFailure::host_not_started, std::move(host.error())});
  }
  // Only the host may hold the other end, or its end would never close.
  theirs.reset();

  auto job_state = std::make_unique<JobHostJob::State>(std::move(*host));
  job_state->channel = std::move(ours);
  HostMessage reply = read_message(job_state->channel.get(), kStartReplyLimit);
  // Both are needed: without the pidfd the worker could only be followed by a number that may be
  // reused.
  if (reply.kind != protocol::kWorkerStarted || !reply.pidfd) {
    job_state->end_host();
    switch (reply.kind) {
      case protocol::kNotSubreaper:
        return job_failure(JobHostFailure::not_subreaper, reply.value, "the job host cannot keep a job");
      case protocol::kWorkerNotStarted:
        return job_failure(JobHostFailure::worker_not_started, reply.value, "cannot start " + options.program);
      default:
        // Reached when the channel closed, when the time limit passed, or when a start was
        // reported without a pidfd. None of these brings an errno, hence EPROTO.
        return job_failure(JobHostFailure::no_pidfd, EPROTO, "the job host gave no worker back");
    }
  }
  auto state = std::make_unique<State>();
  // The worker inherited its streams from the host, so the host's pipes are the worker's. They
  // must be taken before job_state is moved into the job below.
  state->in = job_state->host.take_stdin();
  state->out = job_state->host.take_stdout();
  state->err = job_state->host.take_stderr();
  state->job.reset(new JobHostJob(std::move(job_state)));
  state->worker_pidfd = std::move(reply.pidfd);
  state->worker_pid = reply.value;
  return HostedWorker(std::move(state));
}

JobHostJob::JobHostJob(std::unique_ptr<State> state) : state_(std::move(state)) {}

// May block, as release waits for the host to end.
JobHostJob::~JobHostJob() { release(); }

void JobHostJob::release() { state_->end_host(); }

int JobHostJob::host_id() const { return state_->host.id(); }

// Lists what is below the host, not the host itself, sorted by identity. A released job has no
// members, which is an empty list and not an error.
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

// Tells gone from outside for a process that may end at any moment, so the exit is checked both
// before and after the walk up its parents.
OsResult<MemberState> JobHostJob::member_state(const ProcessHandle& process) {
  ORLIX_TRY(const bool exited, process.has_exited());
  if (exited) return MemberState::gone;
  auto status = read_process_status(process.pid());
  if (!status) {
    if (status.error().code == ESRCH) return MemberState::gone;
    return std::unexpected(std::move(status).error());
  }
  // The status was read by pid alone. A different start time means the number now belongs to
  // another process and the one asked about is gone.
  if (status->is_ended() || status->start_time != process.start_time()) return MemberState::gone;
  ORLIX_TRY(const bool below, is_below(process.pid(), host_id()));
  if (below && state_->channel) return MemberState::member;
  // A process that ended during the walk may no longer be found below the host. Without this
  // second look it would be reported as outside.
  ORLIX_TRY(const bool exited_now, process.has_exited());
  return exited_now ? MemberState::gone : MemberState::outside;
}

// The caller is never a member: `code` has nobody to end with it.
OsResult<void> JobHostJob::terminate(int /*code*/) {
  if (!state_->channel) return fail_os(EBADF, "the job is released");
  if (!send_byte(state_->channel.get(), protocol::kTerminate)) return fail_os(errno, "cannot reach the job host");
  for (;;) {
    // No limit, since killing a large job can take a while. If the host dies its end of the
    // channel closes, which reads as kind 0 and ends the loop.
    HostMessage answer = read_message(state_->channel.get(), std::chrono::milliseconds(-1));
    if (answer.kind == protocol::kTerminated) return {};
    // Killing a running worker makes the host report its end before it answers kTerminated, so the
    // status is stored here and the reading goes on.
    if (answer.kind == protocol::kWorkerEnded) {
      state_->worker_wait_status = answer.value;
      continue;
    }
    return fail_os(EPIPE, "the job host did not answer");
  }
}

HostedWorker::HostedWorker(std::unique_ptr<State> state) : state_(std::move(state)) {}
HostedWorker::HostedWorker(HostedWorker&&) noexcept = default;
HostedWorker& HostedWorker::operator=(HostedWorker&& other) noexcept {
  // Without this test, assigning a worker to itself would end its own job.
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}
HostedWorker::~HostedWorker() { release(); }

UniqueFd HostedWorker::take_stdin() { return std::move(state_->in); }
UniqueFd HostedWorker::take_stdout() { return std::move(state_->out); }
UniqueFd HostedWorker::take_stderr() { return std::move(state_->err); }

Job& HostedWorker::job() { return *state_->job; }

int HostedWorker::worker_id() const { return state_->worker_pid; }

OsResult<ProcessIdentity> HostedWorker::worker_identity() const {
  ORLIX_TRY(const ProcessHandle held, ProcessHandle::open(state_->worker_pid));
  // Read after our pidfd still showed the worker running: the id cannot
  // have passed to another process yet, so the identity is the worker's.
  if (!worker_running()) return fail_os(ESRCH, "the worker has ended");
  return held.identity();
}

// A pidfd turns readable when its process ends, even before the host has reaped it. A failed poll
// counts as not running.
bool HostedWorker::worker_running() const {
  pollfd p{state_->worker_pidfd.get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

// Kills the worker alone; its descendants stay in the job until terminate or release. ESRCH means
// it has already ended and counts as success.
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
    // Rounded up, so that with 0.4 ms left poll sleeps 1 ms instead of spinning on a zero timeout.
    // A timeout of 0 still polls once and reports a worker that has already ended.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{state_->worker_pidfd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(left.count(), 1 << 30))));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return fail_os(errno, "cannot wait for the worker");
    if (ready == 0 && left.count() <= 0) return false;
  }
}

// Waits in slices of a day, because the largest possible timeout would overflow when added to the
// clock.
OsResult<void> HostedWorker::wait_worker() {
  for (;;) {
    ORLIX_TRY(const bool ended, wait_worker_for(std::chrono::hours(24)));
    if (ended) return {};
  }
}

// The worker is the host's child, so only the host can reap it and learn its status. A status
// already stored is returned at once, even with a timeout of 0 or after a release.
OsResult<ExitStatus> HostedWorker::worker_exit_status(std::chrono::milliseconds timeout) {
  JobHostJob::State& job = *state_->job->state_;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!job.worker_wait_status) {
    if (!job.channel) return fail_os(EPIPE, "the job is released");
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail_os(ETIMEDOUT, "the job host did not say how the worker ended");
    HostMessage message = read_message(job.channel.get(), left);
    if (message.kind == protocol::kWorkerEnded) {
      job.worker_wait_status = message.value;
    } else if (message.kind == 0 && Clock::now() < deadline) {
      return fail_os(EPIPE, "the job host is gone");
    }
  }
  return exit_status_of(*job.worker_wait_status);
}

OsResult<void> HostedWorker::terminate_job() { return state_->job->terminate(1); }

// A moved-from HostedWorker has no state, and its destructor still comes through here.
void HostedWorker::release() {
  if (state_) state_->job->release();
}

}  // namespace orlix::platform
