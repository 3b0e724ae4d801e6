// Prints its environment, one "NAME=value" entry per line, in the order the
// kernel handed it over. With "-0" each entry ends in a NUL byte instead, for
// values that hold line feeds.
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  const char end = (argc > 1 && std::strcmp(argv[1], "-0") == 0) ? '\0' : '\n';
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::fputs(*entry, stdout);
    std::fputc(end, stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
