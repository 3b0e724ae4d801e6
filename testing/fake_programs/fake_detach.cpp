// Starts a grandchild that leaves its process group and session (setsid)
// and lives on, like the detached children of a Node.js worker; prints the
// grandchild's pid as one line, then stays until it is killed (or, given
// "exit", exits at once, leaving the grandchild behind).
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  int ready[2];
  if (::pipe(ready) != 0) return 1;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      // Keeps nothing of ours open, so a pipe's end is not held up by it.
      ::close(STDIN_FILENO);
      ::close(STDOUT_FILENO);
      for (;;) ::pause();
    }
    (void)!::write(ready[1], &grandchild, sizeof grandchild);
    ::_exit(0);
  }
  pid_t grandchild = -1;
  ::close(ready[1]);
  if (::read(ready[0], &grandchild, sizeof grandchild) != sizeof grandchild) return 1;
  // Reaped before the line goes out: whoever reads it finds the worker and
  // the grandchild, never the middle process on its way out.
  if (::waitpid(child, nullptr, 0) != child) return 1;
  std::printf("%d\n", static_cast<int>(grandchild));
  std::fflush(stdout);
  if (argc > 1 && std::strcmp(argv[1], "exit") == 0) return 0;
  for (;;) ::pause();
}
