#include "installer_ui/tests/wine_session.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

}  // namespace

Env WineSession::Environment() const {
  return {"WINEPREFIX=" + paths_.work + "/prefix", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=",
          "DISPLAY=" + display_};
}

std::string WineSession::Start() {
  mkdir(paths_.work.c_str(), 0755);
  lock_fd_ = open((paths_.work + "/session.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ < 0 || flock(lock_fd_, LOCK_EX) != 0) return "cannot take the session lock";

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return "pipe";
  // The child gets the write end as its standard output (dup2 clears CLOEXEC).
  xvfb_ = StartProcess({paths_.xvfb, "-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}, {},
                       paths_.work + "/xvfb.log", pipe_fds[1]);
  close(pipe_fds[1]);
  display_ = ReadDisplay(pipe_fds[0]);
  close(pipe_fds[0]);
  if (display_.empty()) return "Xvfb did not start (see " + paths_.work + "/xvfb.log)";

  if (!FileExists(paths_.work + "/prefix/system.reg")) {
    if (RunProcess({paths_.wine64, "wineboot", "-i"}, Environment(), paths_.work + "/wineboot.log", 300) != 0) {
      return "wineboot -i failed (see " + paths_.work + "/wineboot.log)";
    }
    RunProcess({paths_.wineserver, "-w"}, Environment(), paths_.work + "/wineserver.log", 300);
  }
  return "";
}

void WineSession::Stop() {
  if (!display_.empty()) {
    RunProcess({paths_.wineserver, "-k"}, Environment(), paths_.work + "/wineserver.log", 60);
    display_.clear();
  }
  StopProcess(xvfb_);
  if (lock_fd_ >= 0) {
    flock(lock_fd_, LOCK_UN);
    close(lock_fd_);
    lock_fd_ = -1;
  }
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
