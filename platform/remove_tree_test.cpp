/*
 * Builds a tree with links that lead out of it, removes it through a folder descriptor and checks
 * what is left on disk. A second folder, outside, must keep its file in each test, which shows
 * that links are not followed. One test injects an unlink failure to see how far the walk goes on
 * after it.
 */
#include "platform/remove_tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::platform {
namespace {

void write_file(const std::string& path) { std::ofstream(path) << "x"; }
// lstat looks at the link itself, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class RemoveTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((dir_ / "outside").c_str(), 0700), 0);
    write_file(dir_ / "outside/keep.txt");
    ASSERT_EQ(::mkdir((dir_ / "top").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ / "top/a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ / "top/a/b").c_str(), 0700), 0);
    write_file(dir_ / "top/a/b/deep.txt");
    write_file(dir_ / "top/file.txt");
    // One link to a folder and one to a file, at different depths, cover both kinds of target.
    ASSERT_EQ(::symlink((dir_ / "outside").c_str(), (dir_ / "top/folder-link").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ / "outside/keep.txt").c_str(), (dir_ / "top/a/file-link").c_str()), 0);
    auto fd = system_files().open(dir_.path(), {.directory = true});
    ASSERT_TRUE(fd);
    dir_fd_ = std::move(*fd);
  }

  testing::TempFolder dir_;
  // Declared after dir_, so it is destroyed before the folder object.
  UniqueFd dir_fd_;
};

TEST_F(RemoveTree, RemovesEverythingInsideAndNothingALinkPointsTo) {
  ASSERT_TRUE(remove_folder_tree_at(system_files(), dir_fd_.get(), "top"));
  EXPECT_FALSE(exists(dir_ / "top"));
  EXPECT_TRUE(exists(dir_ / "outside/keep.txt"));
}

TEST_F(RemoveTree, ALinkInThePlaceOfTheFolderIsLeftAlone) {
  ASSERT_EQ(::symlink((dir_ / "outside").c_str(), (dir_ / "linked").c_str()), 0);
  auto removed = remove_folder_tree_at(system_files(), dir_fd_.get(), "linked");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code, ENOTDIR);  // what O_DIRECTORY|O_NOFOLLOW says of a link
  EXPECT_TRUE(exists(dir_ / "linked"));
  EXPECT_TRUE(exists(dir_ / "outside/keep.txt"));
}

TEST_F(RemoveTree, AFailureLeavesOnlyWhatItHoldsAndIsReported) {
  FaultInjectingFiles files(system_files());
  files.fail(FileOp::unlink, path_ends_with("deep.txt"), EIO);
  auto removed = remove_folder_tree_at(files, dir_fd_.get(), "top");
  ASSERT_FALSE(removed);
  // The EIO from the deepest file is reported, not the not-empty errors that b, a and top run into
  // afterwards.
  EXPECT_EQ(removed.error().code, EIO);
  EXPECT_TRUE(exists(dir_ / "top/a/b/deep.txt"));
  // The file and the links beside the failing branch are still removed, at the top and one level
  // down.
  EXPECT_FALSE(exists(dir_ / "top/file.txt"));
  EXPECT_FALSE(exists(dir_ / "top/folder-link"));
  EXPECT_FALSE(exists(dir_ / "top/a/file-link"));
  EXPECT_TRUE(exists(dir_ / "outside/keep.txt"));
}

}  // namespace
}  // namespace orlix::platform
