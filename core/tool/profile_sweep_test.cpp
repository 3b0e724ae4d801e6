#include "core/tool/profile_sweep.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/tool/tool_profile.hpp"
#include "platform/process.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::tool {
namespace {

namespace fs = std::filesystem;
using orlix::testing::TempFolder;
using ::testing::UnorderedElementsAreArray;

// 42 and 43 are gone, every other owner runs.
bool owner_gone(std::uint32_t pid) { return pid == 42 || pid == 43; }

std::string profile(char last) { return "orlix-tool-0123456789abcdef0123456789abcde" + std::string(1, last); }

TEST(OwnerPid, IsAPlainUnsigned32BitNumber) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {"42", 42},         {"+42", 42},
      {"0042", 42},       {"4294967295", 4294967295u},
      {"4294967296", {}}, {"", {}},
      {"+", {}},          {"++1", {}},
      {"-1", {}},         {" 42", {}},
      {"42 ", {}},        {"42\n", {}},
      {"4a", {}},         {"\xd9\xa4\xd9\xa2", {}},  // Arabic-Indic digits are not digits here
  };
  for (const Case& c : cases) EXPECT_EQ(parse_owner_pid(c.text), c.pid) << c.text;
}

TEST(OwnerPid, GoneMeansNoSuchProcessOrAnEndedOne) {
  EXPECT_FALSE(tool_owner_gone(static_cast<std::uint32_t>(::getpid())));
  EXPECT_FALSE(tool_owner_gone(0));  // not a process id: in doubt it stays
  EXPECT_FALSE(tool_owner_gone(4294967295u));

  auto child = platform::ChildProcess::spawn({.program = ORLIX_FAKE_EXIT});
  ASSERT_TRUE(child);
  const auto pid = static_cast<std::uint32_t>(child->id());
  ASSERT_TRUE(child->wait_until_ended());
  EXPECT_TRUE(tool_owner_gone(pid));  // ended, not yet reaped
  ASSERT_TRUE(child->wait());
  EXPECT_TRUE(tool_owner_gone(pid));  // reaped
}

class ProfileSweep : public ::testing::Test {
 protected:
  // A profile folder in the base holding an owner.pid with `owner`.
  std::string stale(const std::string& name, std::string_view owner) {
    const std::string folder = base_ / name;
    fs::create_directories(folder + "/cache");
    std::ofstream(folder + "/cache/data") << "x";
    std::ofstream(folder + "/owner.pid") << owner;
    return folder;
  }
  SweepReport sweep() {
    return sweep_tool_profiles(platform::system_files(), base_.path(), ::getuid(), owner_gone);
  }

  TempFolder base_;
};

TEST_F(ProfileSweep, RemovesOnlyFoldersWhoseOwnerIsSurelyGone) {
  stale(profile('0'), "42");
  stale(profile('1'), "+43");
  stale(profile('2'), "44");           // its owner runs
  stale(profile('3'), "42\n");         // a line end
  stale(profile('4'), "00000000042");  // 11 bytes
  stale(profile('5'), "");
  stale("orlix-tool-0123456789ABCDEF0123456789abcde6", "42");   // uppercase hex: not ours
  stale("orlix-tool-0123456789abcdef0123456789abcd7", "42");    // 42 characters
  stale("orlix-tool-0123456789abcdef0123456789abcdef8", "42");  // 44 characters
  stale("other-tool-0123456789abcdef0123456789abcde9", "42");
  // No owner.pid at all; one that is a folder; one that is a link to a
  // well-formed file.
  fs::create_directory(base_ / profile('a'));
  fs::create_directories(base_ / (profile('b') + "/owner.pid"));
  std::ofstream(base_ / "pid-42") << "42";
  fs::create_directory(base_ / profile('c'));
  fs::create_symlink(base_ / "pid-42", base_ / (profile('c') + "/owner.pid"));
  // A profile name that is a link to a stale folder elsewhere, and a file.
  TempFolder elsewhere;
  fs::create_directory(elsewhere / "target");
  std::ofstream(elsewhere / "target/owner.pid") << "42";
  fs::create_directory_symlink(elsewhere / "target", base_ / profile('d'));
  std::ofstream(base_ / profile('e')) << "42";

  const SweepReport report = sweep();
  EXPECT_THAT(report.removed, UnorderedElementsAreArray({profile('0'), profile('1')}));
  EXPECT_FALSE(fs::exists(base_ / profile('0')));
  for (char kept : std::string("2345abcde"))
    EXPECT_TRUE(fs::exists(fs::symlink_status(base_ / profile(kept)))) << kept;
  EXPECT_TRUE(fs::exists(elsewhere / "target/owner.pid"));
  EXPECT_TRUE(fs::exists(base_ / "pid-42"));
  EXPECT_EQ(report.candidates, 11u);  // the 43-character lowercase names
}

TEST_F(ProfileSweep, ABaseThatCannotBeListedIsNotSwept) {
  const SweepReport report =
      sweep_tool_profiles(platform::system_files(), base_ / "missing", ::getuid(), owner_gone);
  EXPECT_EQ(report.entries, 0u);
  EXPECT_TRUE(report.removed.empty());
}

TEST_F(ProfileSweep, AForeignOwnersFolderStays) {
  stale(profile('0'), "42");
  const SweepReport report =
      sweep_tool_profiles(platform::system_files(), base_.path(), ::getuid() + 1, owner_gone);
  EXPECT_EQ(report.candidates, 1u);
  EXPECT_TRUE(report.removed.empty());
  EXPECT_TRUE(fs::exists(base_ / profile('0')));
}

TEST_F(ProfileSweep, ACrowdedBaseIsSweptWithinItsBudgets) {
  for (int i = 0; i < 130; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i);
    stale(std::string(kToolProfilePrefix) + id, "42");
  }
  const SweepReport first = sweep();
  EXPECT_EQ(first.candidates, kSweepCandidateBudget);
  EXPECT_EQ(first.removed.size(), kSweepCandidateBudget);

  // A launch reads no more entries than its budget, however many there are.
  for (int i = 0; i < 4'100; ++i) std::ofstream(base_ / ("note-" + std::to_string(i)));
  EXPECT_EQ(sweep().entries, kSweepEntryBudget);
}

}  // namespace
}  // namespace orlix::tool
