// Prints the numbers of its open descriptors, one per line, leaving out the
// one it uses to read the list.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>

int main() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 2;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) std::printf("%d\n", fd);
  }
  ::closedir(dir);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
