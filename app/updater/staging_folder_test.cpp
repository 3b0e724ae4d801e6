/*
 * Runs the staging folder functions against real temporary folders, so modes, links and error
 * texts come from the operating system. One test wraps the real file layer to make a single
 * operation fail. Cases that expect a refusal set up the disk so that a wrong implementation would
 * visibly succeed.
 */
#include "app/updater/staging_folder.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app {
namespace {

TEST(StagingFolder, IsMadeFromNothingPrivateAndOnlyOnce) {
  testing::TempFolder home;
  const std::string cache = home / "cache";
  auto folder = prepare_staging_folder(platform::system_files(), cache, "com.orlix.test");
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  EXPECT_EQ(folder->path, cache + "/com.orlix.test/updates");
  for (const std::string& path : {cache, cache + "/com.orlix.test", folder->path}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits,
    // so a stray special bit fails the test too.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << path;
  }
  auto fd = create_staged_file(platform::system_files(), *folder, "installer");
  ASSERT_TRUE(fd.has_value());
  auto again = create_staged_file(platform::system_files(), *folder, "installer");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "cannot write the installer: File exists (os error 17)");
}

TEST(StagingFolder, FollowsNoLinkBelowTheCacheFolder) {
  testing::TempFolder home;
  const std::string cache = home / "cache";
  // The link's target already holds an updates folder, so code that followed the link would
  // succeed; only refusing it gives an error.
  std::filesystem::create_directories(home / "elsewhere/updates");
  std::filesystem::create_directories(cache);
  std::filesystem::create_directory_symlink(home / "elsewhere", cache + "/com.orlix.test");
  auto folder = prepare_staging_folder(platform::system_files(), cache, "com.orlix.test");
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().message.starts_with("cannot prepare the update folder: ")) << folder.error().message;

  // This removes the link, not its target. The same trap is then set one level lower, at updates
  // itself.
  std::filesystem::remove(cache + "/com.orlix.test");
  std::filesystem::create_directories(cache + "/com.orlix.test");
  std::filesystem::create_directory_symlink(home / "elsewhere/updates", cache + "/com.orlix.test/updates");
  EXPECT_FALSE(prepare_staging_folder(platform::system_files(), cache, "com.orlix.test").has_value());
  // Refused for the slash in the identifier, before any folder is opened.
  EXPECT_FALSE(prepare_staging_folder(platform::system_files(), cache, "../x").has_value());
}

TEST(StagingFolder, ACreatedFileThatIsALinkIsRefused) {
  testing::TempFolder home;
  auto folder = prepare_staging_folder(platform::system_files(), home / "cache", "app");
  ASSERT_TRUE(folder.has_value());
  // The link is placed after the preparation, which would otherwise have cleared it away. Its
  // target does not exist, so an open that followed it could create the target; the last check
  // rules that out.
  std::filesystem::create_symlink(home / "target", folder->path + "/installer");
  EXPECT_FALSE(create_staged_file(platform::system_files(), *folder, "installer").has_value());
  EXPECT_FALSE(std::filesystem::exists(home / "target"));
}

TEST(StagingFolder, AFolderThatCannotBeClearedIsAnError) {
  testing::TempFolder home;
  platform::FaultInjectingFiles files(platform::system_files());
  std::filesystem::create_directories(home / "cache/app/updates");
  std::ofstream(home / "cache/app/updates/old") << "x";
  // EIO is neither ENOENT nor EISDIR, the two errors the clearing loop passes over, so it must
  // reach the caller.
  files.fail(platform::FileOp::unlink, platform::path_ends_with("old"), EIO);
  auto folder = prepare_staging_folder(files, home / "cache", "app");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, "cannot clear the update folder: Input/output error (os error 5)");
}

}  // namespace
}  // namespace orlix::app
