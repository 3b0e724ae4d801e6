#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include "platform/pidfd_compat_posix.hpp"
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/process.hpp"

extern char** environ;

namespace orlix::platform {

struct ChildProcess::State {
  int pid = -1;
  UniqueFd pidfd;
  UniqueFd in;
  UniqueFd out;
  UniqueFd err;
  bool own_group = false;
  std::mutex mutex;  // guards status and the reaping itself
  std::optional<ExitStatus> status;
};

namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// posix_spawn_* handles need destroying on every path out of spawn.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { ::posix_spawn_file_actions_init(&actions); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { ::posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A child end numbered 0-2 could be overwritten by the dup2 of another
// stream before its own dup2 runs (when this process has a standard stream
// closed), so child ends are moved above the standard numbers first.
OsResult<void> lift_above_stdio(UniqueFd& fd) {
  if (fd.get() > STDERR_FILENO) return {};
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return fail_os(errno, "cannot create a pipe");
  fd.reset(moved);
  return {};
}

OsResult<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail_os(errno, "cannot create a pipe");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

ExitStatus to_exit_status(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return ExitStatus::exited(info.si_status);
  return ExitStatus::signalled(info.si_status);
}

std::vector<std::string> environment_entries(const SpawnOptions& options) {
  std::map<std::string, std::string> merged = options.environment;
  if (options.inherit_environment) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text = *entry;
      const std::size_t eq = text.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      // emplace keeps the map's value where both name the variable.
      merged.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
  }
  std::vector<std::string> entries;
  entries.reserve(merged.size());
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  return entries;
}

OsResult<void> check_options(const SpawnOptions& options, const std::string& what) {
  if (options.program.empty() || has_nul(options.program)) {
    return fail_os(EINVAL, what + ": the program path is empty or holds a NUL");
  }
  for (const std::string& argument : options.arguments) {
    if (has_nul(argument)) return fail_os(EINVAL, what + ": an argument holds a NUL");
  }
  for (const auto& [name, value] : options.environment) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name)) {
      return fail_os(EINVAL, what + ": the environment name \"" + name + "\" is not valid");
    }
    if (has_nul(value)) return fail_os(EINVAL, what + ": the value of " + name + " holds a NUL");
  }
  if (options.working_folder && has_nul(*options.working_folder)) {
    return fail_os(EINVAL, what + ": the working folder holds a NUL");
  }
  std::vector<int> targets;
  for (const InheritedFd& inherited : options.inherited_descriptors) {
    if (inherited.source < 0 || inherited.target <= STDERR_FILENO ||
        std::find(targets.begin(), targets.end(), inherited.target) != targets.end()) {
      return fail_os(EINVAL, what + ": an inherited descriptor is not valid");
    }
    targets.push_back(inherited.target);
  }
  return {};
}

// Copies of the inherited descriptors above every target number, so that no
// dup2 overwrites a source another one still needs, and none is its own
// target (dup2 onto itself would keep close-on-exec set).
OsResult<std::vector<UniqueFd>> lift_inherited(const std::vector<InheritedFd>& inherited) {
  int floor = STDERR_FILENO + 1;
  for (const InheritedFd& fd : inherited) floor = std::max(floor, fd.target + 1);
  std::vector<UniqueFd> lifted;
  for (const InheritedFd& fd : inherited) {
    const int copy = ::fcntl(fd.source, F_DUPFD_CLOEXEC, floor);
    if (copy < 0) return fail_os(errno, "cannot pass a descriptor");
    lifted.emplace_back(copy);
  }
  return lifted;
}

// Sends a signal through the process descriptor; a process that has ended
// already counts as done.
OsResult<void> send_signal(int pidfd, int signal, std::string_view what) {
  if (::pidfd_send_signal(pidfd, signal, nullptr, 0) != 0 && errno != ESRCH) {
    return fail_os(errno, what);
  }
  return {};
}

}  // namespace

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

OsResult<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
  const std::string what = "cannot start " + options.program;
  ORLIX_TRY_VOID(check_options(options, what));

  FileActions actions;
  std::array<Pipe, 3> pipes;
  const std::array<Stdio, 3> modes = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  for (int stream = 0; stream < 3; ++stream) {
    switch (modes[stream]) {
      case Stdio::inherit:
        break;
      case Stdio::null: {
        const int flags = stream == STDIN_FILENO ? O_RDONLY : O_WRONLY;
        if (int rc = ::posix_spawn_file_actions_addopen(&actions.actions, stream, "/dev/null", flags, 0)) {
          return fail_os(rc, what);
        }
        break;
      }
      case Stdio::pipe: {
        ORLIX_TRY(pipes[stream], make_pipe());
        UniqueFd& child_end = stream == STDIN_FILENO ? pipes[stream].read : pipes[stream].write;
        ORLIX_TRY_VOID(lift_above_stdio(child_end));
        // dup2 clears close-on-exec on the copy only: the child keeps 0-2 and
        // loses every pipe end above them at exec.
        if (int rc = ::posix_spawn_file_actions_adddup2(&actions.actions, child_end.get(), stream)) {
          return fail_os(rc, what);
        }
        break;
      }
    }
  }
  ORLIX_TRY(std::vector<UniqueFd> lifted, lift_inherited(options.inherited_descriptors));
  for (std::size_t i = 0; i < lifted.size(); ++i) {
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions.actions, lifted[i].get(),
                                                    options.inherited_descriptors[i].target)) {
      return fail_os(rc, what);
    }
  }
  if (options.working_folder) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(&actions.actions, options.working_folder->c_str())) {
      return fail_os(rc, what);
    }
  }

  SpawnAttributes attributes;
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  // Ignored signals stay ignored across exec, so every one is reset: a child
  // must die of SIGPIPE as usual even though we ignore it.
  sigset_t all;
  sigset_t none;
  ::sigfillset(&all);
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes.attributes, &all);
  ::posix_spawnattr_setsigmask(&attributes.attributes, &none);
  if (options.new_session) {
    // setsid makes the child lead a new group as well; asking for both is
    // refused by setsid, so the group flag is left out.
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&attributes.attributes, 0);
  }
  ::posix_spawnattr_setflags(&attributes.attributes, flags);

  std::vector<std::string> argument_strings;
  argument_strings.reserve(options.arguments.size() + 1);
  argument_strings.push_back(options.program);
  argument_strings.insert(argument_strings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argument_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = environment_entries(options);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, options.program.c_str(), &actions.actions, &attributes.attributes,
                             argv.data(), envp.data())) {
    return fail_os(rc, what);
  }

  auto state = std::make_unique<State>();
  state->pid = pid;
  state->own_group = options.own_process_group || options.new_session;
  // The unreaped child keeps its id, so this descriptor cannot name another process.
  state->pidfd.reset(::pidfd_open(pid, 0));
  if (!state->pidfd) {
    const int saved = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail_os(saved, what + ": cannot watch the process");
  }
  state->in = std::move(pipes[STDIN_FILENO].write);
  state->out = std::move(pipes[STDOUT_FILENO].read);
  state->err = std::move(pipes[STDERR_FILENO].read);
  // The child ends left in `pipes` close here, so our reads see the end of
  // the stream once the child (and whatever it started) has closed them.
  return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

int ChildProcess::id() const { return state_->pid; }

UniqueFd ChildProcess::take_stdin() { return std::move(state_->in); }
UniqueFd ChildProcess::take_stdout() { return std::move(state_->out); }
UniqueFd ChildProcess::take_stderr() { return std::move(state_->err); }

void ChildProcess::close_stdin() { state_->in.reset(); }

OsResult<void> ChildProcess::write_stdin(std::span<const std::byte> data) {
  ORLIX_ASSERT(state_->in.valid());
  auto written = write_all(state_->in.get(), data);
  if (!written) {
    return fail_os(written.error().code, "cannot write to the input of process " + std::to_string(state_->pid));
  }
  return {};
}

OsResult<std::optional<ExitStatus>> ChildProcess::try_wait() {
  std::lock_guard lock(state_->mutex);
  if (state_->status) return state_->status;
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  while (::waitid(P_PIDFD, static_cast<id_t>(state_->pidfd.get()), &info, WEXITED | WNOHANG) != 0) {
    if (errno != EINTR) return fail_os(errno, "cannot wait for process " + std::to_string(state_->pid));
  }
  if (info.si_pid == 0) return std::optional<ExitStatus>();
  state_->status = to_exit_status(info);
  return state_->status;
}

OsResult<bool> ChildProcess::has_ended() {
  std::lock_guard lock(state_->mutex);
  if (state_->status) return true;
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  while (::waitid(P_PIDFD, static_cast<id_t>(state_->pidfd.get()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return fail_os(errno, "cannot wait for process " + std::to_string(state_->pid));
  }
  return info.si_pid != 0;
}

OsResult<void> ChildProcess::wait_until_ended() {
  for (;;) {
    ORLIX_TRY(const bool ended, has_ended());
    if (ended) return {};
    // The descriptor turns readable when the process ends.
    pollfd p{.fd = state_->pidfd.get(), .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
      return fail_os(errno, "cannot wait for process " + std::to_string(state_->pid));
    }
  }
}

OsResult<std::optional<ExitStatus>> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    ORLIX_TRY(std::optional<ExitStatus> status, try_wait());
    if (status) return status;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::optional<ExitStatus>();
    // The descriptor turns readable when the process ends; the loop
    // then reaps it (or finds that another thread did).
    pollfd p{.fd = state_->pidfd.get(), .events = POLLIN, .revents = 0};
    const int wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
    if (::poll(&p, 1, wait_ms) < 0 && errno != EINTR) {
      return fail_os(errno, "cannot wait for process " + std::to_string(state_->pid));
    }
  }
}

OsResult<ExitStatus> ChildProcess::wait() {
  for (;;) {
    ORLIX_TRY(std::optional<ExitStatus> status, wait_for(std::chrono::hours(24)));
    if (status) return *status;
  }
}

OsResult<void> ChildProcess::terminate() {
  return send_signal(state_->pidfd.get(), SIGTERM, "cannot stop process " + std::to_string(state_->pid));
}

OsResult<void> ChildProcess::kill() {
  return send_signal(state_->pidfd.get(), SIGKILL, "cannot kill process " + std::to_string(state_->pid));
}

OsResult<void> ChildProcess::kill_group() {
  ORLIX_ASSERT(state_->own_group);
  // The group id is the leader's id. A zombie leader or any live member keeps
  // that id from being handed to a new process, so the signal reaches only
  // our group as long as one of them is left.
  if (::killpg(state_->pid, SIGKILL) != 0 && errno != ESRCH) {
    return fail_os(errno, "cannot kill process group " + std::to_string(state_->pid));
  }
  return {};
}

OsResult<void> write_all(int fd, std::span<const std::byte> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno, "cannot write to descriptor " + std::to_string(fd));
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

OsResult<std::string> read_to_end(int fd, std::size_t max_bytes) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno, "cannot read descriptor " + std::to_string(fd));
    }
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      return fail_os(EFBIG, "cannot read descriptor " + std::to_string(fd) + ": more than the limit");
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace orlix::platform
