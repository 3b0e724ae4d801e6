// Prints "ready" and sleeps for the seconds given (default one hour), so a
// test can kill it or time out on it. Exits 0 when the time is up.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  unsigned left = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 3600;
  std::puts("ready");
  std::fflush(stdout);
  while (left > 0) left = ::sleep(left);
  return 0;
}
