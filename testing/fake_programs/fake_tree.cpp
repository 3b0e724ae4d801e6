// Starts N children (default 2) that sleep, prints their process ids one per
// line, then sleeps itself. The children stay in its process group, so a
// test can check that killing the group reaches them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      for (;;) ::pause();
    }
    std::printf("%d\n", static_cast<int>(pid));
    std::fflush(stdout);  // a later child must not inherit these lines unwritten
  }
  for (;;) ::pause();
}
