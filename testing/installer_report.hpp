#pragma once
// Reading back what testing/fake_programs/fake_installer wrote about its
// start ("<its path>.ran": argc, argvN, cwd, pid, sid, ppid, stdin, stdout,
// stderr, one "key=value" a line), and whole files beside it.
// Thread: any.
//
// Usage:
//   ASSERT_TRUE(wait_for_file(staging, "installer.ran", 30s));
//   auto report = read_installer_report(staging + "/installer.ran");
//   EXPECT_EQ(report["cwd"], staging);

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace orlix::testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::map<std::string, std::string> read_installer_report(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(read_whole_file(path));
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

}  // namespace orlix::testing
