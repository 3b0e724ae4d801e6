/*
 * Starts a program with fork and execve in a process group of its own, then either polls it to its
 * end within a time limit or kills the whole group. The child's pid ties the calls together: it is
 * reset to -1 once the child is reaped, which makes a later stop harmless. A few small file and
 * path helpers serve the same tests.
 */
#include "installer_ui/tests/process_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace orlix::installer::testing {

Child StartProcess(const Args& args, const Env& env, const std::string& output_file, int stdout_fd) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : env) {
      // The name keeps its "=", so "DISPLAY=:5" replaces an inherited "DISPLAY=:0" but leaves
      // "DISPLAY_X=1" alone.
      const auto name = extra.substr(0, extra.find('=') + 1);
      if (entry.rfind(name, 0) == 0) replaced = true;
    }
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers reach into the strings above, which must not change before execve.
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(stdout_fd >= 0 ? stdout_fd : out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, STDIN_FILENO);
    // Its own process group, so a timeout can end the whole tree it started.
    setpgid(0, 0);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; _exit avoids flushing the parent's copied stdio buffers a
    // second time.
    _exit(127);
  }
  return Child{pid};
}

int WaitProcess(Child& child, int timeout_seconds) {
  if (child.pid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      StopProcess(child);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  child.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void StopProcess(Child& child) {
  if (child.pid <= 0) return;
  // The negative id addresses the group. The second kill covers a child that has not yet reached
  // setpgid.
  kill(-child.pid, SIGKILL);
  kill(child.pid, SIGKILL);
  int status = 0;
  waitpid(child.pid, &status, 0);
  child.pid = -1;
}

int RunProcess(const Args& args, const Env& env, const std::string& output_file, int timeout_seconds) {
  Child child = StartProcess(args, env, output_file);
  return WaitProcess(child, timeout_seconds);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string WinePath(const std::string& linux_path) {
  // "/tmp/a.dll" becomes "Z:\tmp\a.dll".
  std::string path = "Z:" + linux_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace orlix::installer::testing
