#include "installer_ui/tests/wine_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace orlix::installer::testing {
namespace {

// Reads the display number Xvfb writes to its -displayfd.
std::string ReadDisplay(int fd) {
  std::string number;
  char c = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') break;
      number += c;
    } else if (n == 0 || (n < 0 && errno != EINTR)) {
      break;
    }
  }
  return number.empty() ? "" : ":" + number;
}

// Starts a virtual X server; its display, or empty when it did not come up.
std::string StartXvfb(const WinePaths& paths, Child* xvfb) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return "";
  // The child gets the write end as its standard output (dup2 clears CLOEXEC).
  *xvfb = StartProcess({paths.xvfb, "-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}, {},
                       paths.work + "/xvfb.log", pipe_fds[1]);
  close(pipe_fds[1]);
  const std::string display = ReadDisplay(pipe_fds[0]);
  close(pipe_fds[0]);
  return display;
}

Env EnvironmentFor(const WinePaths& paths, const std::string& display) {
  return {"WINEPREFIX=" + paths.work + "/prefix", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=",
          "DISPLAY=" + display};
}

bool PrefixExists(const WinePaths& paths) { return FileExists(paths.work + "/prefix/system.reg"); }

std::string InitPrefix(const WinePaths& paths, const Env& env) {
  if (RunProcess({paths.wine64, "wineboot", "-i"}, env, paths.work + "/wineboot.log", 300) != 0) {
    return "wineboot -i failed (see " + paths.work + "/wineboot.log)";
  }
  return "";
}

// The lock every session of the prefix takes; -1 when it cannot be had.
int TakeLock(const WinePaths& paths) {
  mkdir(paths.work.c_str(), 0755);
  const int fd = open((paths.work + "/session.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void ReleaseLock(int& fd) {
  if (fd < 0) return;
  flock(fd, LOCK_UN);
  close(fd);
  fd = -1;
}

// The shared session's record: its display and its X server's process id.
std::string RecordPath(const WinePaths& paths) { return paths.work + "/shared-session"; }

struct SharedRecord {
  std::string display;
  pid_t xvfb = -1;
};

// True when the process is a live X server (not a reused id).
bool IsXvfb(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == "Xvfb";
}

bool ReadLiveRecord(const WinePaths& paths, SharedRecord* record) {
  std::ifstream in(RecordPath(paths));
  return static_cast<bool>(in >> record->display >> record->xvfb) && IsXvfb(record->xvfb);
}

// Ends a process that is not our child, and waits for it to be gone.
void EndProcess(pid_t pid) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;
  syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
  pollfd gone{fd, POLLIN, 0};
  if (poll(&gone, 1, 10000) != 1) {
    syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    poll(&gone, 1, 10000);
  }
  close(fd);
}

}  // namespace

std::string WineSession::BringUpShared(const WinePaths& paths) {
  // A record left by an interrupted run goes first.
  const std::string stale = TearDownShared(paths);
  if (!stale.empty()) return stale;
  int lock = TakeLock(paths);
  if (lock < 0) return "cannot take the session lock";
  Child xvfb;
  const std::string display = StartXvfb(paths, &xvfb);
  std::string failure;
  if (display.empty()) failure = "Xvfb did not start (see " + paths.work + "/xvfb.log)";
  const Env env = EnvironmentFor(paths, display);
  // The server runs in the prefix's folder, so that comes first; wineboot
  // fills it in below.
  mkdir((paths.work + "/prefix").c_str(), 0755);
  // Persistent: Wine's own services stay up between the tests' programs.
  if (failure.empty() &&
      RunProcess({paths.wineserver, "-p"}, env, paths.work + "/wineserver.log", 60) != 0) {
    failure = "wineserver -p failed (see " + paths.work + "/wineserver.log)";
  }
  if (failure.empty() && !PrefixExists(paths)) failure = InitPrefix(paths, env);
  if (failure.empty()) {
    std::ofstream out(RecordPath(paths), std::ios::trunc);
    out << display << ' ' << xvfb.pid << '\n';
    if (!out.flush()) failure = "cannot write " + RecordPath(paths);
  }
  if (!failure.empty()) {
    if (!display.empty()) RunProcess({paths.wineserver, "-k"}, env, paths.work + "/wineserver.log", 60);
    StopProcess(xvfb);
  }
  ReleaseLock(lock);
  return failure;
}

std::string WineSession::TearDownShared(const WinePaths& paths) {
  int lock = TakeLock(paths);
  if (lock < 0) return "cannot take the session lock";
  SharedRecord record;
  if (ReadLiveRecord(paths, &record)) {
    RunProcess({paths.wineserver, "-k"}, EnvironmentFor(paths, record.display), paths.work + "/wineserver.log", 60);
    EndProcess(record.xvfb);
  }
  std::remove(RecordPath(paths).c_str());
  ReleaseLock(lock);
  return "";
}

Env WineSession::Environment() const { return EnvironmentFor(paths_, display_); }

std::string WineSession::Start() {
  lock_fd_ = TakeLock(paths_);
  if (lock_fd_ < 0) return "cannot take the session lock";

  SharedRecord record;
  if (ReadLiveRecord(paths_, &record)) {
    shared_ = true;
    display_ = record.display;
    return "";
  }
  display_ = StartXvfb(paths_, &xvfb_);
  if (display_.empty()) return "Xvfb did not start (see " + paths_.work + "/xvfb.log)";
  if (!PrefixExists(paths_)) {
    const std::string failure = InitPrefix(paths_, Environment());
    if (!failure.empty()) return failure;
    RunProcess({paths_.wineserver, "-w"}, Environment(), paths_.work + "/wineserver.log", 300);
  }
  return "";
}

void WineSession::Stop() {
  if (!display_.empty() && !shared_) {
    RunProcess({paths_.wineserver, "-k"}, Environment(), paths_.work + "/wineserver.log", 60);
  }
  display_.clear();
  shared_ = false;
  StopProcess(xvfb_);
  ReleaseLock(lock_fd_);
}

int WineSession::Run(const Args& windows_args, const std::string& log, int timeout_seconds) {
  Child child = StartInBackground(windows_args, log);
  return WaitProcess(child, timeout_seconds);
}

Child WineSession::StartInBackground(const Args& windows_args, const std::string& log) {
  Args args{paths_.wine64};
  args.insert(args.end(), windows_args.begin(), windows_args.end());
  return StartProcess(args, Environment(), log);
}

}  // namespace orlix::installer::testing
