/*
 * Runs the key lookup against real temporary folders, and against injected errors for the answers
 * a plain folder does not give. Each test passes its own table as the environment, so the
 * variables of the running process play no part. Within a test the steps build on each other: a
 * folder made for one expectation is still there for the next.
 */
#include "platform/class_key.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::platform {
namespace {

constexpr std::string_view kKey[] = {"Vendor.Class", "CLSID"};

// The map moves into the returned function, so the lookup stays usable after the caller's argument
// is gone. A name not in the table reads as unset.
EnvironmentLookup table(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Makes one level at a time because mkdir creates no parents. A second call for the same root
// would fail with EEXIST.
void make_key(const std::string& root) {
  std::string path = root;
  for (const char* part : {"/app.id", "/classes", "/Vendor.Class", "/CLSID"}) {
    path += part;
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  }
}

TEST(ClassKey, IsFoundUnderTheDataHomeOrAnyAbsoluteDataDir) {
  testing::TempFolder home;
  testing::TempFolder first;
  testing::TempFolder second;
  const std::string dirs = first.path() + ":relative:" + second.path();
  Files& files = system_files();

  EXPECT_FALSE(class_key_exists("app.id", kKey, table({{"XDG_DATA_HOME", home.path()}, {"XDG_DATA_DIRS", dirs}}),
                                files));
  make_key(second.path());
  // The data home and the first folder still lack the key, so this passes only if the search goes
  // on past them and past the relative entry.
  EXPECT_TRUE(class_key_exists("app.id", kKey, table({{"XDG_DATA_HOME", home.path()}, {"XDG_DATA_DIRS", dirs}}),
                               files));
  // A relative entry is no place to look, even when it would resolve.
  EXPECT_FALSE(class_key_exists("app.id", kKey,
                                table({{"XDG_DATA_HOME", home.path()}, {"XDG_DATA_DIRS", "relative"}}), files));
  make_key(home.path());
  // The key is in the data home now, and the only other place does not exist, so the data home
  // alone must give the answer.
  EXPECT_TRUE(class_key_exists("app.id", kKey,
                               table({{"XDG_DATA_HOME", home.path()}, {"XDG_DATA_DIRS", "/nonexistent"}}),
                               files));
  // Without XDG_DATA_HOME the data home is ~/.local/share.
  EXPECT_FALSE(class_key_exists("app.id", kKey,
                                table({{"HOME", first.path()}, {"XDG_DATA_DIRS", "/nonexistent"}}), files));
  // The key made above is still in place, but under another application id.
  EXPECT_FALSE(class_key_exists("other.id", kKey,
                                table({{"XDG_DATA_HOME", home.path()}, {"XDG_DATA_DIRS", "/nonexistent"}}),
                                files));
}

TEST(ClassKey, AKeyLeftAsALinkOrAFileStillCounts) {
  testing::TempFolder home;
  ASSERT_EQ(::mkdir((home / "app.id").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((home / "app.id/classes").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((home / "app.id/classes/Vendor.Class").c_str(), 0700), 0);
  // The link leads nowhere: following it would end in ENOENT and the key would seem absent.
  ASSERT_EQ(::symlink("/nonexistent", (home / "app.id/classes/Vendor.Class/CLSID").c_str()), 0);
  EXPECT_TRUE(class_key_exists("app.id", kKey,
                               table({{"XDG_DATA_HOME", home.path()}, {"XDG_DATA_DIRS", "/nonexistent"}}),
                               system_files()));
}

TEST(ClassKey, OnlyNotFoundEverywhereMeansAbsent) {
  testing::TempFolder home;
  FaultInjectingFiles files(system_files());
  const auto env = table({{"XDG_DATA_HOME", home.path()}, {"XDG_DATA_DIRS", "/nonexistent-a:/nonexistent-b"}});
  EXPECT_FALSE(class_key_exists("app.id", kKey, env, files));
  // One call for the data home and one for each of the two data folders: no place is skipped after
  // a "not found".
  EXPECT_EQ(files.calls(FileOp::stat), 3);

  // A place that cannot be searched may hold the key.
  files.fail(FileOp::stat, path_contains("/nonexistent-b/"), EACCES);
  EXPECT_TRUE(class_key_exists("app.id", kKey, env, files));
  // A file where a folder of the path should be: the key cannot be there,
  // as the registry answers "not found" for a key under a missing one.
  files.clear_rules();
  // An earlier rule that still fires hides a later one for the same path, hence the clearing
  // first.
  files.fail(FileOp::stat, path_contains("/nonexistent-b/"), ENOTDIR);
  EXPECT_FALSE(class_key_exists("app.id", kKey, env, files));
}

}  // namespace
}  // namespace orlix::platform
