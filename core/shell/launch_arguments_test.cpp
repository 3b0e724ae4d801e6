#include "core/shell/launch_arguments.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_folder.hpp"

namespace orlix::shell {
namespace {

using Args = std::vector<std::string>;

struct SortCase {
  const char* name;
  Args arguments;
  Args want_tools;
  Args want_other;
  bool want_main;
};

TEST(ClassifyArguments, SortsEachKindOfArgument) {
  const SortCase cases[] = {
      {"no arguments", {"orlix_desktop"}, {}, {"orlix_desktop"}, true},
      {"empty list uses the default name", {}, {}, {"orlix"}, true},
      {"only options", {"app", "--verbose", "/?"}, {}, {"app", "--verbose", "/?"}, true},
      {"one tool file", {"app", "a.orlixtool"}, {"a.orlixtool"}, {"app"}, false},
      {"tool extension in any case", {"app", "/x/B.OrlixTool"}, {"/x/B.OrlixTool"}, {"app"}, false},
      {"tool file and a worksheet", {"app", "t.orlixtool", "w.orlix"}, {"t.orlixtool"}, {"app", "w.orlix"}, true},
      {"tool file and an option stays tools-only", {"app", "t.orlixtool", "--flag"}, {"t.orlixtool"},
       {"app", "--flag"}, false},
      {"tool name followed by .exe is no tool file", {"app", "t.orlixtool.exe"}, {}, {"app", "t.orlixtool.exe"},
       true},
      {"option naming a tool file", {"app", "--open=t.orlixtool"}, {}, {"app", "--open=t.orlixtool"}, true},
      {"address with ://", {"app", "https://x/t.orlixtool"}, {}, {"app", "https://x/t.orlixtool"}, true},
      {"link sets the flag and is kept", {"app", "orlix://auth/callback?code=1"}, {},
       {"app", "orlix://auth/callback?code=1"}, true},
      {"link in upper case beside a tool file", {"app", "t.orlixtool", "ORLIX:open"}, {"t.orlixtool"},
       {"app", "ORLIX:open"}, true},
      {"the six bytes orlix: alone", {"app", "t.orlixtool", "orlix:"}, {"t.orlixtool"}, {"app", "orlix:"}, true},
      {"the scheme name without colon is a file", {"app", "orlix"}, {}, {"app", "orlix"}, true},
      {"dot file named like the extension is no tool", {"app", ".orlixtool"}, {}, {"app", ".orlixtool"}, true},
      {"trailing slash still names the file", {"app", "dir/t.orlixtool/"}, {"dir/t.orlixtool/"}, {"app"}, false},
      {"empty argument is kept, no flag", {"app", "", "t.orlixtool"}, {"t.orlixtool"}, {"app", ""}, false},
      {"ill-formed bytes are kept as given", {"app", "caf\xE9.orlixtool"}, {"caf\xE9.orlixtool"}, {"app"}, false},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LaunchArguments got = classify_arguments(c.arguments);
    EXPECT_EQ(got.tool_files, c.want_tools);
    EXPECT_EQ(got.other_arguments, c.want_other);
    EXPECT_EQ(got.main_app, c.want_main);
  }
}

TEST(ClassifyArguments, LooksAtOnlyTheFirst256ArgumentsAfterTheName) {
  Args arguments = {"app"};
  for (int i = 0; i < 256; ++i) arguments.push_back("--opt" + std::to_string(i));
  // Positions 257 and later: a tool file and a worksheet that would each
  // change the outcome if they were looked at.
  arguments.push_back("late.orlixtool");
  for (int i = 0; i < 42; ++i) arguments.push_back("late" + std::to_string(i) + ".orlix");

  const LaunchArguments got = classify_arguments(arguments);
  EXPECT_TRUE(got.tool_files.empty());
  ASSERT_EQ(got.other_arguments.size(), 257u);
  EXPECT_EQ(got.other_arguments.back(), "--opt255");
  EXPECT_TRUE(got.main_app);

  // The 256th argument is still looked at.
  arguments.resize(256);
  arguments.push_back("last.orlixtool");
  const LaunchArguments edge = classify_arguments(arguments);
  EXPECT_EQ(edge.tool_files, Args{"last.orlixtool"});
  EXPECT_FALSE(edge.main_app);
}

TEST(ClassifyArguments, SortsToolFilesTheSameWhetherOrNotTheyExist) {
  testing::TempFolder dir;
  const std::string present = dir / "present.orlixtool";
  std::ofstream(present) << "tool";
  const std::string missing = dir / "missing.orlixtool";

  const LaunchArguments got = classify_arguments(Args{"app", present, missing});
  EXPECT_EQ(got.tool_files, (Args{present, missing}));
  EXPECT_EQ(got.other_arguments, Args{"app"});
  EXPECT_FALSE(got.main_app);

  // A folder with a worksheet-like name is still an argument for the main
  // application; the opener reports what it is.
  const LaunchArguments folder = classify_arguments(Args{"app", dir.path()});
  EXPECT_TRUE(folder.main_app);
  EXPECT_EQ(folder.other_arguments, (Args{"app", dir.path()}));
}

TEST(IsLocalFileArgument, RefusesOptionsAddressesLinksAndPrograms) {
  struct Case {
    std::string_view argument;
    bool want;
  };
  const Case cases[] = {
      {"notes.orlix", true},      {"/home/u/a b/notes.orlix", true}, {"C:\\x\\y.orlix", true},
      {"", false},                {"-", false},                      {"--help", false},
      {"/?", false},              {"/?x", true},                     {"file:///a.orlix", false},
      {"a://b", false},           {"orlix:x", false},                {"OrLiX:x", false},
      {"orlixx", true},           {"setup.exe", false},              {"SETUP.EXE", false},
      {"setup.exe.orlix", true},  {"exe", true},                     {".exe", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_local_file_argument(c.argument), c.want) << c.argument;
  }
}

TEST(PathExtension, TakesTheLastComponentsLastDot) {
  struct Case {
    std::string_view path;
    std::string_view want;
  };
  const Case cases[] = {
      {"a.orlixtool", "orlixtool"}, {"dir.d/file", ""}, {"x/y.tar.gz", "gz"}, {".profile", ""},
      {"dir/.profile", ""},         {"name.", ""},      {"a/b.c/", "c"},      {"a/b.c/.", "c"},
      {"..", ""},                   {"/", ""},          {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_extension(c.path), c.want) << c.path;
  }
}

}  // namespace
}  // namespace orlix::shell
