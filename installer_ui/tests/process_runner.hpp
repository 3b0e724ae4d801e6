#pragma once
// Runs Linux programs for the installer plug-in's tests: a command with extra
// environment, its output captured to a file, bounded by a timeout, and
// background children that are stopped by their own process id.
//
// Guarantees: no shell is involved (arguments are passed as given); every
// child started here is waited for or killed by its id.
// Thread: the test's thread.
// Errors: -1 for a child that could not start or was killed on timeout.
//
// Usage:
//   int rc = RunProcess({"/usr/bin/objdump", "-p", dll}, {}, out_file, 60);
//   Child xvfb = StartProcess({"Xvfb", ...}, {}, log);
//   StopProcess(xvfb);

#include <sys/types.h>

#include <string>
#include <vector>

namespace orlix::installer::testing {

using Args = std::vector<std::string>;
using Env = std::vector<std::string>;  // "NAME=value" entries added to the inherited environment

struct Child {
  pid_t pid = -1;
};

Child StartProcess(const Args& args, const Env& env, const std::string& output_file, int stdout_fd = -1);
// Exit code, or -1 when the child was killed on timeout or died by a signal.
int WaitProcess(Child& child, int timeout_seconds);
void StopProcess(Child& child);
int RunProcess(const Args& args, const Env& env, const std::string& output_file, int timeout_seconds);

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// "Z:\\path\\to\\file" for a Linux path, as Wine's Z: drive maps the root.
std::string WinePath(const std::string& linux_path);

}  // namespace orlix::installer::testing
