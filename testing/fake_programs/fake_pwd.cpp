// Prints its working folder.
#include <unistd.h>

#include <climits>
#include <cstdio>

int main() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return 2;
  std::puts(buffer);
  // puts may just buffer the path; a failed write then surfaces here.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
