// Ends at once with the exit code given as its argument (0 without one).
// "fake_exit N text" first writes text to standard error.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc > 2) std::fputs(argv[2], stderr);
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
