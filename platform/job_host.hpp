#pragma once
// HostedWorker: a worker program run inside a job (job.hpp) that ends with
// it, for workers whose children leave their process group and session
// (Node.js starts detached children that call setsid), where a process
// group (process_group_job.hpp) would lose them.
//
// The job is kept by orlix_job_host, a small program of ours: it is started
// with the worker's standard streams as its own (each a pipe to us or the
// null device, as asked) and one end of a socket pair as descriptor 3; it
// makes itself a child subreaper, starts the worker, gives up its own
// streams, and hands the worker's pidfd back over the socket. Every process
// the worker starts, however it detaches, stays below the host.
//   - job() is that job as a platform::Job: its members are the processes
//     below the host (the worker and all it started, however detached);
//     member_state() says `outside` only of a process not below the host
//     (nothing below can leave: orphans come back to the subreaper).
//     terminate(code) kills every member (SIGKILL, by pidfd), reaping each,
//     until none is left, and returns once that is done; the caller is
//     never a member, so `code` goes unused. terminate_job() is the same.
//   - Releasing the job (destructor, release()) closes our end of the
//     socket: the host kills everything below it the same way and exits; we
//     reap it. The same happens when this process dies, however it dies
//     (kill on close): the kernel closes our end with the rest of our
//     descriptors, the host's wait on the socket wakes at once, and it
//     kills and reaps until nothing is left below it.
//   - worker_running(), kill_worker() and wait_worker() act on the worker
//     through its pidfd, so they never reach another process that reused
//     its id. The host reaps the worker; we never wait() for it: it sends
//     the worker's exit status, which worker_exit_status() waits for.
//   - worker_identity() names the worker (pid and start time) while it
//     runs, for a ProcessEndWatch; ESRCH once it has ended.
// Failures of start(), in the order they can happen: the host cannot be
// started (host_not_started), it cannot become a subreaper
// (not_subreaper), no pidfd came back (no_pidfd), the host could not start
// the worker (worker_not_started). Nothing is left running after any of
// them.
// Thread: one owner; worker_running() may be called from any thread.
//
// Usage:
//   auto worker = HostedWorker::start({.host_program = dir + "/orlix_job_host",
//       .program = root + "/node/node", .arguments = {script}, .environment = env});
//   if (!worker) return map(worker.error().failure);
//   UniqueFd in = worker->take_stdin();
//   ...
//   (void)worker->terminate_job();   // nothing of it is left

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/job.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/process_handle.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {

enum class JobHostFailure { host_not_started, not_subreaper, no_pidfd, worker_not_started };

struct JobHostError {
  JobHostFailure failure = JobHostFailure::host_not_started;
  OsError os;  // the system's reason, for diagnostics
};

struct HostedWorkerOptions {
  std::string host_program;  // absolute path of orlix_job_host
  std::string program;       // absolute path of the worker program
  std::vector<std::string> arguments = {};
  // The worker's whole environment (the host passes it on untouched), or,
  // with inherit_environment, laid over ours less drop_inherited.
  std::map<std::string, std::string> environment = {};
  bool inherit_environment = false;
  std::vector<std::string> drop_inherited = {};
  // The worker's standard streams: a pipe to us or the null device.
  Stdio stdin_mode = Stdio::pipe;
  Stdio stdout_mode = Stdio::pipe;
  Stdio stderr_mode = Stdio::null;
};

// The program that keeps the job, as it lies beside the desktop program.
inline constexpr std::string_view kJobHostProgramName = "orlix_job_host";

// The job kept by one orlix_job_host.
class JobHostJob final : public Job {
 public:
  JobHostJob(const JobHostJob&) = delete;
  JobHostJob& operator=(const JobHostJob&) = delete;
  ~JobHostJob() override;

  OsResult<std::vector<ProcessIdentity>> members() override;
  OsResult<MemberState> member_state(const ProcessHandle& process) override;
  OsResult<void> terminate(int code) override;

  int host_id() const;
  // Ends the job now: closes the channel and reaps the host.
  void release();

 private:
  friend class HostedWorker;
  struct State;
  explicit JobHostJob(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class HostedWorker {
 public:
  static std::expected<HostedWorker, JobHostError> start(const HostedWorkerOptions& options);

  HostedWorker(HostedWorker&&) noexcept;
  HostedWorker& operator=(HostedWorker&&) noexcept;
  ~HostedWorker();

  // Our ends of the worker's pipes; empty once taken or when not a pipe.
  UniqueFd take_stdin();
  UniqueFd take_stdout();
  UniqueFd take_stderr();

  int worker_id() const;
  OsResult<ProcessIdentity> worker_identity() const;
  // False once the worker has ended, or when that cannot be told.
  bool worker_running() const;
  OsResult<void> kill_worker();
  // Until the worker has ended.
  OsResult<void> wait_worker();
  // True when the worker ended within the timeout.
  OsResult<bool> wait_worker_for(std::chrono::milliseconds timeout);
  // How the worker ended, once it has: as the host reaped it, waiting up
  // to `timeout` for its word (ETIMEDOUT; EPIPE when the host is gone).
  OsResult<ExitStatus> worker_exit_status(std::chrono::milliseconds timeout);

  Job& job();
  OsResult<void> terminate_job();
  // Ends the job now (the destructor does it otherwise).
  void release();

 private:
  struct State;
  explicit HostedWorker(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orlix::platform
