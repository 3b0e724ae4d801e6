// Starts N threads (first argument, default 4) that sleep, touches M MiB of
// memory (second argument, default 0) so that it counts in its Pss, prints
// "ready" and sleeps until it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
  const std::size_t mib = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 0;
  std::vector<std::thread> sleepers;
  for (int i = 0; i < threads; ++i) {
    sleepers.emplace_back([] {
      for (;;) ::pause();
    });
  }
  char* memory = nullptr;
  if (mib > 0) {
    memory = static_cast<char*>(std::malloc(mib << 20));
    if (memory == nullptr) return 2;
    std::memset(memory, 0x5a, mib << 20);
  }
  std::puts("ready");
  std::fflush(stdout);
  for (;;) ::pause();
}
