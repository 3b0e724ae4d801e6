// Stands in for a tool viewer. It reads its standard input to the end, as a
// viewer reads its tool file. When the input begins with a line
// "#fake-viewer <commands>\n", the commands script it:
//   exit=N        exit code once the input is read (default 0)
//   delay-ms=N    pause N ms after every read (a slow reader)
//   stop-reading  read nothing after the script line
//   owner-pid     write its pid into <TMPDIR or /tmp>/orlix-tools-<uid>/
//                 orlix-tool-<ORLIX_TOOL_INSTANCE>/owner.pid
//   children=N    start N children that sleep in its process group
//   leaver        start one child that leaves the group for one of its own
//   end-job=N     end its whole process group as a viewer does and exit N
//   wait          once the input is read, sleep until killed
// It prints "child <pid>" and "leaver <pid>" for the processes it started,
// then "ready", and records its arguments ("arg "), environment ("env "),
// the processes it started ("child ", "leaver ") and the number of bytes
// read ("bytes ") in "<TMPDIR or /tmp>/fake-viewer-<pid>.txt", written
// under another name and renamed into place, so whoever sees the file
// reads it whole. Its standard output may be the null device: the record
// is how a launcher's test learns what it did.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process_group_job.hpp"

extern char** environ;

namespace {

struct Script {
  int exit_code = 0;
  int delay_ms = 0;
  bool stop_reading = false;
  bool owner_pid = false;
  int children = 0;
  bool leaver = false;
  int end_job = -1;
  bool wait = false;
};

std::string temp_folder() {
  const char* base = std::getenv("TMPDIR");
  return (base != nullptr && base[0] == '/') ? base : "/tmp";
}

Script parse(const std::string& line) {
  Script script;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    const auto eq = word.find('=');
    const std::string key = word.substr(0, eq);
    const int value = eq == std::string::npos ? 0 : std::atoi(word.c_str() + eq + 1);
    if (key == "exit") script.exit_code = value;
    if (key == "delay-ms") script.delay_ms = value;
    if (key == "stop-reading") script.stop_reading = true;
    if (key == "owner-pid") script.owner_pid = true;
    if (key == "children") script.children = value;
    if (key == "leaver") script.leaver = true;
    if (key == "end-job") script.end_job = value;
    if (key == "wait") script.wait = true;
  }
  return script;
}

[[noreturn]] void sleep_forever() {
  for (;;) ::pause();
}

void record(int argc, char** argv, const std::string& started, std::size_t bytes) {
  const std::string path = temp_folder() + "/fake-viewer-" + std::to_string(::getpid()) + ".txt";
  {
    std::ofstream out(path + ".part");
    for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << '\n';
    for (char** entry = environ; *entry != nullptr; ++entry) out << "env " << *entry << '\n';
    out << started << "bytes " << bytes << '\n';
  }
  std::rename((path + ".part").c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t bytes = 0;
  char buffer[65536];
  std::string head;
  // The script line, if any, is read byte by byte so nothing after it is consumed.
  Script script;
  char c;
  ssize_t n = ::read(STDIN_FILENO, &c, 1);
  if (n == 1) {
    bytes = 1;
    head.push_back(c);
    if (c == '#') {
      while (::read(STDIN_FILENO, &c, 1) == 1) {
        ++bytes;
        if (c == '\n') break;
        head.push_back(c);
      }
      if (head.rfind("#fake-viewer", 0) == 0) script = parse(head.substr(12));
    }
  }

  if (script.owner_pid) {
    const char* instance = std::getenv("ORLIX_TOOL_INSTANCE");
    const std::string folder = temp_folder() + "/orlix-tools-" + std::to_string(::getuid()) + "/orlix-tool-" +
                               (instance != nullptr ? instance : "");
    const int fd = ::open((folder + "/owner.pid").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    const std::string pid = std::to_string(::getpid());
    if (::write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) return 3;
    ::close(fd);
  }
  std::string started;
  for (int i = 0; i < script.children; ++i) {
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) sleep_forever();
    started += "child " + std::to_string(child) + "\n";
  }
  if (script.leaver) {
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
      ::setpgid(0, 0);
      sleep_forever();
    }
    ::setpgid(child, child);  // either side may run first
    started += "leaver " + std::to_string(child) + "\n";
  }
  std::fputs(started.c_str(), stdout);
  std::fflush(stdout);

  if (!script.stop_reading) {
    for (;;) {
      n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes += static_cast<std::size_t>(n);
      if (script.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.delay_ms));
    }
  }
  record(argc, argv, started, bytes);
  std::puts("ready");
  std::fflush(stdout);

  if (script.end_job >= 0) {
    auto job = orlix::platform::ProcessGroupJob::for_own_group(126);
    if (!job) return 4;
    (void)(*job)->terminate(script.end_job);
    ::_exit(126);
  }
  if (script.wait || script.stop_reading) sleep_forever();
  return script.exit_code;
}
