/*
 * Builds small folder trees and checks which file a PATH value selects, and that relative entries
 * select none even when the working folder holds the program.
 */
#include "platform/program_search.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/temp_folder.hpp"

namespace orlix::platform {
namespace {

void make_file(const std::string& path, unsigned mode) {
  std::ofstream(path) << "#!/bin/sh\n";
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(ProgramSearch, TakesTheFirstExecutableFileOnAnAbsoluteEntry) {
  testing::TempFolder dir;
  for (const char* sub : {"/a", "/b", "/c", "/d"}) ASSERT_EQ(::mkdir((dir.path() + sub).c_str(), 0700), 0);
  make_file(dir / "b/tool", 0600);                        // not executable
  ASSERT_EQ(::mkdir((dir / "c/tool").c_str(), 0700), 0);  // a folder
  make_file(dir / "d/tool", 0700);
  const std::string a = dir / "a";
  const std::string d = dir / "d";

  // Three entries are passed over before the hit: a has no tool, the one in b is not executable
  // and the one in c is a folder.
  EXPECT_EQ(find_program_on_path("tool", a + ":" + dir / "b" + ":" + dir / "c" + ":" + d), d + "/tool");
  // A trailing slash must not be doubled in the result.
  EXPECT_EQ(find_program_on_path("tool", d + "/"), d + "/tool");
  EXPECT_EQ(find_program_on_path("tool", a), std::nullopt);
  EXPECT_EQ(find_program_on_path("tool", ""), std::nullopt);
  EXPECT_EQ(find_program_on_path("", d), std::nullopt);
  // d/tool exists below this entry, so the refusal comes from the slash in the name.
  EXPECT_EQ(find_program_on_path("d/tool", dir.path()), std::nullopt);
}

TEST(ProgramSearch, NeverSearchesTheWorkingFolder) {
  testing::TempFolder dir;
  make_file(dir / "tool", 0700);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // Empty, "." and relative entries all name the working folder to a shell.
  EXPECT_EQ(find_program_on_path("tool", ""), std::nullopt);
  EXPECT_EQ(find_program_on_path("tool", ":"), std::nullopt);
  EXPECT_EQ(find_program_on_path("tool", ".:./"), std::nullopt);
  // This entry leads back to the working folder by its own name, yet is refused for being
  // relative.
  EXPECT_EQ(find_program_on_path("tool", "../" + dir.path().substr(dir.path().rfind('/') + 1)), std::nullopt);
  ASSERT_EQ(::chdir("/"), 0);
}

}  // namespace
}  // namespace orlix::platform
