// orlix_write_acting_tool FILE: writes the program tests' tool file (a page
// run by the acting runner module) to FILE, so a person can open one by
// hand in the test build, whose compatibility table accepts that module. A
// development build of the program itself accepts no tool until it is
// given a runner digest.
#include <cstdio>
#include <fstream>
#include <string>

#include "core/tool/testing/tool_fixtures.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orlix_write_acting_tool FILE\n");
    return 2;
  }
  const std::string bytes = orlix::tool::testing::make_container(orlix::tool::testing::make_acting_tool_page());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "orlix_write_acting_tool: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
