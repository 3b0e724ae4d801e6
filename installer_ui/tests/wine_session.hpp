#pragma once
// A Wine session for one test: its own virtual X server, the project's Wine
// prefix under the build folder (created with `wineboot -i` on first use),
// and the 64-bit loader. Sessions of parallel test processes take turns on a
// lock file, since they share the prefix.
//
// Guarantees: at the end every Wine process of the prefix and the X server
// started here are stopped.
// Thread: the test's thread.
// Errors: `Start` returns a message when something could not be set up.
//
// Usage:
//   WineSession wine;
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
  std::string work;  // folder for the prefix, the lock and the logs
};

class WineSession {
 public:
  explicit WineSession(WinePaths paths) : paths_(std::move(paths)) {}
  ~WineSession() { Stop(); }
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  // Empty on success, else what failed.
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
  Child xvfb_;
  std::string display_;
};

}  // namespace orlix::installer::testing
