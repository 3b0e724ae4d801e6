/*
 * Checks the list parser on a table of texts, then the reader on a made-up folder, on injected and
 * real file errors, and on the running machine. The made-up folder lets the expected numbers be
 * exact, while the real one can only be asked for a list that is not empty.
 */
#include "platform/cpu_topology.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::platform {
namespace {

TEST(CpuList, ParsesRangesKeepingOrderAndRepeats) {
  struct Case {
    std::string_view text;
    std::optional<std::vector<unsigned>> want;
  };
  // nullopt marks a text that must be refused, as distinct from an empty list. "-1" fails because
  // its dash leaves nothing in front, and "0 - 1" because "0 " is not wholly a number.
  const Case cases[] = {
      {"0-3\n", std::vector<unsigned>{0, 1, 2, 3}},
      {"0,2,5-6", std::vector<unsigned>{0, 2, 5, 6}},
      {"5,2", std::vector<unsigned>{5, 2}},
      {"1,1", std::vector<unsigned>{1, 1}},
      {"63-64", std::vector<unsigned>{63, 64}},
      {"\n", std::vector<unsigned>{}},
      {"", std::vector<unsigned>{}},
      {"3-1", std::nullopt},
      {"1,,2", std::nullopt},
      {"-1", std::nullopt},
      {"a", std::nullopt},
      {"0 - 1", std::nullopt},
      {"0-4294967295", std::nullopt},
  };
  for (const Case& c : cases) {
    auto cpus = parse_cpu_list(c.text);
    if (!c.want) {
      EXPECT_FALSE(cpus) << c.text;
      continue;
    }
    ASSERT_TRUE(cpus) << c.text;
    EXPECT_EQ(*cpus, *c.want) << c.text;
  }
}

TEST(CpuTopology, ReadsTheFolderItIsGiven) {
  testing::TempFolder sysfs;
  std::ofstream(sysfs / "online") << "0-1,4\n";
  // A lone newline is what "no isolated CPUs" looks like here.
  std::ofstream(sysfs / "isolated") << "\n";
  auto facts = read_cpu_topology(system_files(), sysfs.path());
  ASSERT_TRUE(facts) << facts.error().message;
  EXPECT_EQ(facts->online, (std::vector<unsigned>{0, 1, 4}));
  EXPECT_TRUE(facts->isolated.empty());

  FaultInjectingFiles files(system_files());
  // "online" still reads well, so the error must come from the second file.
  files.fail(FileOp::read, path_ends_with("/isolated"), EIO);
  EXPECT_EQ(read_cpu_topology(files, sysfs.path()).error().code, EIO);
  // A missing file is an error, unlike the blank one above.
  std::filesystem::remove(sysfs / "isolated");
  EXPECT_EQ(read_cpu_topology(system_files(), sysfs.path()).error().code, ENOENT);
}

// Needs a mounted sysfs, since it reads the default folder.
TEST(CpuTopology, ThisMachineHasAList) {
  auto facts = read_cpu_topology(system_files());
  ASSERT_TRUE(facts) << facts.error().message;
  EXPECT_FALSE(facts->online.empty());
}

}  // namespace
}  // namespace orlix::platform
