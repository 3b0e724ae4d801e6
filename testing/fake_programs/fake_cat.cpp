// Copies its input to its output until the input ends. A failed write ends
// it with 3, so a test can tell a closed output from a normal end.
#include <unistd.h>

#include <cerrno>

int main() {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 2;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(STDOUT_FILENO, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return 3;
      done += w;
    }
  }
}
