// Stands in for a downloaded installer. It writes what it was started with
// into "<its own path>.ran" (through a temporary name and a rename, so a
// reader never sees half of it), one "key=value" a line:
//   argc, argv0..argvN, cwd, pid, sid, ppid, stdin, stdout, stderr
// (the standard streams as the paths they lead to), then waits for a
// signal, so a test can see that it outlives the program that started it.
// It ends by itself after two minutes should nobody stop it.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

std::string link_target(const char* link) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link, buffer, sizeof buffer - 1);
  return n < 0 ? std::string("?") : std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = link_target("/proc/self/exe");
  std::string report = "argc=" + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) report += "argv" + std::to_string(i) + "=" + argv[i] + "\n";
  char cwd[PATH_MAX];
  report += std::string("cwd=") + (::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + "\n";
  report += "pid=" + std::to_string(::getpid()) + "\n";
  report += "sid=" + std::to_string(::getsid(0)) + "\n";
  report += "ppid=" + std::to_string(::getppid()) + "\n";
  report += "stdin=" + link_target("/proc/self/fd/0") + "\n";
  report += "stdout=" + link_target("/proc/self/fd/1") + "\n";
  report += "stderr=" + link_target("/proc/self/fd/2") + "\n";

  const std::string temporary = self + ".ran.tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) return 2;
  const bool written = std::fwrite(report.data(), 1, report.size(), out) == report.size();
  if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), (self + ".ran").c_str()) != 0) return 3;

  ::alarm(120);
  for (;;) ::pause();
}
