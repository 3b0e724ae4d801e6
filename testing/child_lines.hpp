#pragma once
// Reading a child's output line by line, for tests that wait until a fake
// program says it is ready (a condition, never a sleep).
//
// Usage:
//   auto child = ChildProcess::spawn({.program = ORLIX_FAKE_SLEEP, .stdout_mode = Stdio::pipe});
//   UniqueFd out = child->take_stdout();
//   EXPECT_EQ(read_line(out.get()), "ready");

#include <unistd.h>

#include <string>

namespace orlix::testing {

// One line without its line feed; reads nothing past it. At the end of the
// stream, what was read so far.
inline std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace orlix::testing
