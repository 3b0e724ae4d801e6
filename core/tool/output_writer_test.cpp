/*
 * Drives write_tool_output against real temporary folders and checks its result, the bytes at the
 * destination and the whole listing of the destination folder, so a stray staged file fails a test
 * as surely as wrong content does. A Scene gives a test one folder to copy from and another to
 * copy to. Where a step has to fail or be watched, FaultInjectingFiles wraps the system files and
 * is passed in their place. The last test calls open_folder_without_links directly.
 */
#include "core/tool/output_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/tool/tool_output.hpp"
#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::tool {
namespace {

namespace fs = std::filesystem;
using orlix::testing::TempFolder;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file of `size` bytes that takes no room until it is read.
void make_sparse(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // Growing an empty file this way leaves a hole that reads as zeros. A failed ASSERT returns from
  // this helper only, so the calling test carries on.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Nothing but the expected entries in the folder: no staged file left.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  // directory_iterator promises no order, so the names are sorted to compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Members are initialised in the order declared, so the folders have to stay above the paths built
// from them. Neither file exists until a test writes it.
struct Scene {
  TempFolder downloads;
  TempFolder out;
  std::string source = downloads / "0123.part";
  std::string destination = out / "plan.pdf";
};

TEST(WriteToolOutput, CopiesAndGivesANewFileTheUmasksMode) {
  Scene s;
  write_file(s.source, "%PDF-1.7 hello");
  // The umask belongs to the whole process: it is pinned so that 0666 less 022 gives the 0644
  // expected below, and put back before an ASSERT can leave the test.
  const mode_t old_mask = ::umask(022);
  auto written = write_tool_output(platform::system_files(), s.source, s.destination, 14);
  ::umask(old_mask);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(read_file(s.destination), "%PDF-1.7 hello");
  EXPECT_EQ(fs::status(s.destination).permissions(), fs::perms(0644));
  EXPECT_EQ(entries(s.out.path()), std::vector<std::string>{"plan.pdf"});
}

TEST(WriteToolOutput, ReplacesAnExistingFileInOneRenameKeepingItsMode) {
  Scene s;
  write_file(s.destination, "old content");
  ::chmod(s.destination.c_str(), 0640);
  struct stat before {};
  ASSERT_EQ(::stat(s.destination.c_str(), &before), 0);
  write_file(s.source, "new");
  platform::FaultInjectingFiles files(platform::system_files());
  // Until the rename the destination still holds the old bytes.
  files.before(platform::FileOp::rename, platform::any_path(),
               [&](const std::string&) { EXPECT_EQ(read_file(s.destination), "old content"); });
  ASSERT_TRUE(write_tool_output(files, s.source, s.destination, 3));
  EXPECT_EQ(read_file(s.destination), "new");
  struct stat after {};
  ASSERT_EQ(::stat(s.destination.c_str(), &after), 0);
  // The old and the staged file exist side by side until the rename, so their inode numbers must
  // differ; writing in place would keep the number.
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took its place
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // The check inside the hook runs only if a rename happens, so this count also proves that it
  // ran.
  EXPECT_EQ(files.calls(platform::FileOp::rename), 1);
  EXPECT_EQ(entries(s.out.path()), std::vector<std::string>{"plan.pdf"});
}

TEST(WriteToolOutput, ASizeOffByOneLeavesNothing) {
  // The source has 5 bytes, so one expected size is a byte short and the other a byte long; both
  // end in the same message.
  for (const std::uint64_t expected : {4u, 6u}) {
    Scene s;
    write_file(s.source, "abcde");
    auto written = write_tool_output(platform::system_files(), s.source, s.destination, expected);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, kDownloadByteLimit);
    EXPECT_TRUE(entries(s.out.path()).empty()) << expected;
  }
}

TEST(WriteToolOutput, TheLargestOutputIsSavedOneByteMoreIsRefused) {
  Scene s;
  make_sparse(s.source, kMaxToolOutputBytes);
  ASSERT_TRUE(write_tool_output(platform::system_files(), s.source, s.destination, kMaxToolOutputBytes));
  EXPECT_EQ(fs::file_size(s.destination), kMaxToolOutputBytes);
  // Cleared so that the empty listing at the end can only mean that the refused call left nothing.
  fs::remove(s.destination);

  make_sparse(s.source, kMaxToolOutputBytes + 1);
  auto refused = write_tool_output(platform::system_files(), s.source, s.destination, kMaxToolOutputBytes + 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kDownloadByteLimit);
  EXPECT_TRUE(entries(s.out.path()).empty());
}

TEST(WriteToolOutput, FaultsLeaveTheDestinationWholeAndNoStagedFile) {
  struct Case {
    platform::FileOp op;
    const char* name;
  };
  const Case cases[] = {
      {platform::FileOp::write, "write"},   {platform::FileOp::fsync, "fsync"},
      {platform::FileOp::set_mode, "mode"}, {platform::FileOp::close, "close"},
      {platform::FileOp::rename, "rename"}, {platform::FileOp::read, "read"},
  };
  for (const Case& c : cases) {
    Scene s;
    write_file(s.destination, "the old plan");
    write_file(s.source, "the new plan");
    platform::FaultInjectingFiles files(platform::system_files());
    // One EIO, on whichever path reaches the operation first. The size passed below is the true 12
    // bytes, so the fault alone can make the call fail.
    files.add_fault({.op = c.op, .match = platform::any_path(), .error_number = EIO, .times = 1});
    EXPECT_FALSE(write_tool_output(files, s.source, s.destination, 12)) << c.name;
    EXPECT_EQ(read_file(s.destination), "the old plan") << c.name;
    EXPECT_EQ(entries(s.out.path()), std::vector<std::string>{"plan.pdf"}) << c.name;
  }
}

TEST(WriteToolOutput, AFolderSwappedForALinkIsRefused) {
  Scene s;
  write_file(s.source, "x");
  fs::create_directory(s.out / "real");
  fs::create_directory_symlink(s.out / "real", s.out / "linked");
  // The link leads to an existing folder in the same place, so the refusal is due to the link
  // itself.
  auto written = write_tool_output(platform::system_files(), s.source, s.out / "linked/a.pdf", 1);
  EXPECT_FALSE(written);
  EXPECT_TRUE(fs::is_empty(s.out / "real"));
  // So is a download file that is a link.
  fs::create_symlink(s.source, s.downloads / "link.part");
  EXPECT_FALSE(write_tool_output(platform::system_files(), s.downloads / "link.part", s.destination, 1));
  // A bare name has no folder part and is refused, not resolved against the working directory.
  EXPECT_FALSE(write_tool_output(platform::system_files(), s.source, "plan.pdf", 1));
  EXPECT_EQ(write_tool_output(platform::system_files(), s.source, "plan.pdf", 1).error().message,
            kMissingSelectedFolder);
}

TEST(OpenFolderWithoutLinks, WalksFromTheRoot) {
  TempFolder root;
  fs::create_directories(root / "a/b");
  fs::create_directory_symlink(root / "a", root / "l");
  platform::Files& files = platform::system_files();
  auto opened = open_folder_without_links(files, root / "a/b");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_TRUE(files.fsync(opened->get()));  // usable for flushing
  // Since l points to a, this names the very folder that opened above by its plain path.
  EXPECT_FALSE(open_folder_without_links(files, root / "l/b"));
  EXPECT_FALSE(open_folder_without_links(files, root / "l"));
  // No link is involved here and the path resolves to a, yet the dot-dot step is enough for a
  // refusal.
  EXPECT_FALSE(open_folder_without_links(files, root / "a/../a"));
  EXPECT_FALSE(open_folder_without_links(files, "relative"));
  EXPECT_TRUE(open_folder_without_links(files, "/"));
}

}  // namespace
}  // namespace orlix::tool
