#pragma once
// A Wine session for one test: a virtual X server, the project's Wine prefix
// under the build folder (created with `wineboot -i` on first use), and the
// 64-bit loader.
//
// A test run shares one session among its Wine tests: `BringUpShared` (the
// ctest fixture's set-up) starts one X server and a persistent wineserver,
// which keeps Wine's own services running from one test to the next, and
// `TearDownShared` (its clean-up) ends both. A test whose `Start` finds no
// shared session (a test binary run by hand) starts a session of its own and
// stops it at the end. Sessions take turns on a lock file either way, since
// they share the prefix, the screen and the pointer.
//
// Guarantees: a session of its own leaves no Wine process of the prefix and
// no X server behind; a shared one is left running for the next test.
// Thread: the test's thread.
// Errors: `Start` and the shared calls return a message when something could
// not be set up or ended, empty on success.
//
// Usage:
//   WineSession wine(paths);
//   ASSERT_EQ(wine.Start(), "");
//   int rc = wine.Run({harness, WinePath(dll), "all"}, log, 300);
//   wine.Stop();

#include <string>

#include "installer_ui/tests/process_runner.hpp"

namespace orlix::installer::testing {

struct WinePaths {
  std::string wine64;
  std::string wineserver;
  std::string xvfb;
  std::string work;  // folder for the prefix, the lock, the shared session's record and the logs
};

class WineSession {
 public:
  explicit WineSession(WinePaths paths) : paths_(std::move(paths)) {}
  ~WineSession() { Stop(); }
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  static std::string BringUpShared(const WinePaths& paths);
  static std::string TearDownShared(const WinePaths& paths);

  std::string Start();
  void Stop();

  // Runs a Windows program (path and arguments as Windows sees them, the
  // program given as a Linux path) and returns its exit code.
  int Run(const Args& windows_args, const std::string& log, int timeout_seconds);
  Child StartInBackground(const Args& windows_args, const std::string& log);

  const std::string& display() const { return display_; }
  Env Environment() const;

 private:
  WinePaths paths_;
  int lock_fd_ = -1;
  bool shared_ = false;
  Child xvfb_;
  std::string display_;
};

}  // namespace orlix::installer::testing
