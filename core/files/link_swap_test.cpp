// A hostile neighbour swaps a folder in the middle of a worksheet's path
// for a symbolic link to another folder that holds a file of the same name,
// and back, while the worksheet is opened, read and saved. Nothing may ever
// reach the other file: no token is bound to it, no read returns its bytes,
// no save answers its revision or writes beside it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/files/files_test_support.hpp"
#include "testing/folder_swapper.hpp"

namespace orlix::files {
namespace {

using test::FilesFixture;
using test::list_names;
using test::read_file;
using test::revision_of;
using test::write_file;

bool refused_for_the_swap(const FileError& e) { return e.code == "unsafe_path" || e.code == "conflict"; }

TEST(LinkSwap, OpensReadsAndSavesNeverReachTheOtherFolder) {
  FilesFixture f;
  const std::string work = f.dir / "work";
  const std::string mid = work + "/mid";
  const std::string elsewhere = f.dir / "elsewhere";
  ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(mid.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  const std::string sheet = mid + "/sheet.orlix";
  const std::string other = elsewhere + "/sheet.orlix";
  std::string content = "the real worksheet, saved 0 times";
  const std::string other_content = "ANOTHER FOLDER'S WORKSHEET, NEVER TO BE SEEN";
  write_file(sheet, content);
  write_file(other, other_content);
  struct stat other_before {};
  ASSERT_EQ(::stat(other.c_str(), &other_before), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (work + "/swap").c_str()), 0);
  ASSERT_TRUE(f.send(R"({"action":"ready"})"));

  int opened = 0, read = 0, saved = 0, refused = 0;
  std::string token;
  {
    testing::FolderSwapper neighbour(mid, work + "/swap");
    for (int i = 1; i <= 500 && !::testing::Test::HasFailure(); ++i) {
      if (token.empty()) {
        auto r = open_local_file(f.state, sheet, "/");
        if (!r) {
          ++refused;
          ASSERT_TRUE(refused_for_the_swap(r.error())) << r.error().code << ": " << r.error().message;
          continue;
        }
        token = *r;
        ++opened;
        auto guard = f.state.data().lock();
        ASSERT_EQ((*guard)->open.at(token).revision, revision_of(content));
      }

      auto chunk = f.read(token, 0, kMaxChunkBytes);
      if (chunk) {
        ++read;
        ASSERT_EQ(base::base64_decode((*chunk)["base64"].get<std::string>()), content);
        ASSERT_EQ((*chunk)["revision"], revision_of(content));
      } else {
        ++refused;
        ASSERT_TRUE(refused_for_the_swap(chunk.error())) << chunk.error().code << ": " << chunk.error().message;
      }

      const std::string next = "the real worksheet, saved " + std::to_string(i) + " times";
      auto answer = f.save(token, revision_of(content), next);
      if (answer) {
        ++saved;
        ASSERT_EQ((*answer)["revision"], revision_of(next));
        content = next;
      } else {
        ++refused;
        ASSERT_TRUE(refused_for_the_swap(answer.error())) << answer.error().code << ": " << answer.error().message;
      }
    }
    EXPECT_GT(neighbour.stop(), 0);
  }
  RecordProperty("opened", opened);
  RecordProperty("read", read);
  RecordProperty("saved", saved);
  RecordProperty("refused", refused);

  // The other folder is exactly as it was: same file, same bytes, nothing
  // staged or copied beside it.
  struct stat other_after {};
  ASSERT_EQ(::stat(other.c_str(), &other_after), 0);
  EXPECT_EQ(other_after.st_ino, other_before.st_ino);
  EXPECT_EQ(other_after.st_mtim.tv_sec, other_before.st_mtim.tv_sec);
  EXPECT_EQ(other_after.st_mtim.tv_nsec, other_before.st_mtim.tv_nsec);
  EXPECT_EQ(read_file(other), other_content);
  EXPECT_EQ(list_names(elsewhere), std::vector<std::string>{"sheet.orlix"});
  // The worksheet holds the last save that answered saved.
  EXPECT_EQ(read_file(sheet), content);

  // With the neighbour gone, the same token reads and saves again.
  if (token.empty()) {
    auto r = open_local_file(f.state, sheet, "/");
    ASSERT_TRUE(r) << r.error().message;
    token = *r;
  }
  auto chunk = f.read(token, 0, kMaxChunkBytes);
  ASSERT_TRUE(chunk) << chunk.error().message;
  EXPECT_EQ(base::base64_decode((*chunk)["base64"].get<std::string>()), content);
  ASSERT_TRUE(f.save(token, revision_of(content), "after the neighbour left"));
  EXPECT_EQ(read_file(sheet), "after the neighbour left");
}

}  // namespace
}  // namespace orlix::files
