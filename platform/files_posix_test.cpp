/*
 * Checks the Files object from system_files() against real files in a temporary folder: contents,
 * metadata and the errno that a refused call reports. The fixture's put and get go through that
 * same object, so a fault in open or pread can fail tests that are about something else. Several
 * tests make a call fail on purpose and then read the files back, to show that the failure left
 * them as they were. The expected numbers and the /proc checks are those of Linux.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <future>

#include "platform/files.hpp"
#include "testing/os_result_code.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::platform {
namespace {

using orlix::testing::bytes;
using orlix::testing::code_of;

class FilesTest : public ::testing::Test {
 protected:
  // The create is exclusive, so name must be new within the test. It may hold folders, as in
  // "many/x", if they exist already. The descriptor closes on return.
  std::string put(const std::string& name, std::string_view content) {
    const std::string path = dir_ / name;
    auto fd = files_.open(path, {.access = Access::write, .create = Create::exclusive});
    EXPECT_TRUE(fd) << fd.error().message;
    EXPECT_TRUE(files_.write_all(fd->get(), bytes(content)));
    return path;
  }
  // Returns at most 4096 bytes. When the open fails, the error message in angle brackets comes
  // back, so a failed comparison shows the cause; a failed read gives an empty string.
  std::string get(const std::string& path) {
    auto fd = files_.open(path, {});
    if (!fd) return "<" + fd.error().message + ">";
    std::string out(4096, '\0');
    auto n = files_.pread(fd->get(), std::as_writable_bytes(std::span(out)), 0);
    out.resize(n ? *n : 0);
    return out;
  }

  testing::TempFolder dir_;
  Files& files_ = system_files();
};

TEST_F(FilesTest, WritesFlushesAndReadsBackAtOffsets) {
  const std::string path = dir_ / "a.orlix";
  auto fd = files_.open(path, {.access = Access::read_write, .create = Create::exclusive});
  ASSERT_TRUE(fd) << fd.error().message;
  ASSERT_TRUE(files_.pwrite_all(fd->get(), bytes("hello world"), 0));
  // Offset 6 is the "w" after "hello ", so five of the eleven bytes are overwritten and the size
  // checked below stays 11.
  ASSERT_TRUE(files_.pwrite_all(fd->get(), bytes("WORLD"), 6));
  ASSERT_TRUE(files_.fsync(fd->get()));

  std::string back(5, '\0');
  auto n = files_.pread(fd->get(), std::as_writable_bytes(std::span(back)), 6);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 5u);
  EXPECT_EQ(back, "WORLD");
  auto st = files_.fstat(fd->get());
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size, 11u);
  EXPECT_EQ(st->type, FileType::regular);
  EXPECT_TRUE(st->modified.has_value());
  EXPECT_TRUE(files_.close(std::move(*fd)));

  // An exclusive create never opens what is there already.
  EXPECT_EQ(code_of(files_.open(path, {.access = Access::write, .create = Create::exclusive})), EEXIST);
  EXPECT_EQ(code_of(files_.open(dir_ / "missing", {})), ENOENT);
}

TEST_F(FilesTest, ErrorsSayWhatFailedAndKeepTheNumber) {
  const std::string missing = dir_ / "missing";
  auto r = files_.open(missing, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ENOENT);
  EXPECT_EQ(r.error().message, "cannot open " + missing + ": No such file or directory (os error 2)");
}

// A descriptor without the flag would stay open in a program started by exec. The list takes
// open_flags through its access, folder, O_PATH and create branches, then duplicate, where the
// flag has to be asked for again because a copy does not inherit it.
TEST_F(FilesTest, EveryDescriptorIsCloseOnExec) {
  const std::string path = put("f", "x");
  std::vector<UniqueFd> fds;
  fds.push_back(*files_.open(path, {}));
  fds.push_back(*files_.open(path, {.access = Access::read_write, .append = true}));
  fds.push_back(*files_.open(dir_.path(), {.directory = true}));
  fds.push_back(*files_.open(path, {.path_only = true}));
  fds.push_back(*files_.open(dir_ / "g", {.access = Access::write, .create = Create::if_missing}));
  fds.push_back(*files_.duplicate(fds[0].get()));
  for (const UniqueFd& fd : fds) {
    ASSERT_TRUE(fd.valid());
    EXPECT_TRUE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC) << fd.get();
  }
}

TEST_F(FilesTest, LinksAreSeenOrFollowedAsAsked) {
  const std::string target = put("target", "abc");
  const std::string link = dir_ / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  EXPECT_EQ(files_.lstat(link)->type, FileType::symlink);
  EXPECT_EQ(files_.stat(link)->type, FileType::regular);
  EXPECT_EQ(files_.stat(link)->size, 3u);
  EXPECT_EQ(code_of(files_.open(link, {.no_follow = true})), ELOOP);
  // realpath looks each name up, so a missing "sub" fails although the ".." after it would cancel
  // it on paper.
  EXPECT_EQ(code_of(files_.realpath(dir_.path() + "/./sub/../link")), ENOENT);  // "sub" is missing
  // Both sides are resolved, since the temporary folder's own path may run through a link.
  EXPECT_EQ(*files_.realpath(dir_.path() + "/./link"), *files_.realpath(target));
  EXPECT_EQ(code_of(files_.realpath(dir_ / "nothing")), ENOENT);
}

TEST_F(FilesTest, IdentityFollowsTheFileNotTheName) {
  const std::string a = put("a", "1");
  const std::string b = put("b", "2");
  auto held = files_.open(a, {});
  const FileStat before = *files_.fstat(held->get());
  EXPECT_EQ(files_.stat(a)->inode, before.inode);
  EXPECT_EQ(files_.stat(a)->device, before.device);

  // Puts b's inode under the name a, while held still refers to the old file. Device and inode can
  // thus tell that a path no longer names the file that was opened.
  ASSERT_TRUE(files_.rename(b, a, Replace::allow));
  const FileStat after = *files_.stat(a);
  EXPECT_NE(after.inode, before.inode);
  EXPECT_EQ(get(a), "2");
}

TEST_F(FilesTest, RenameCanRefuseToReplace) {
  const std::string a = put("a", "new");
  const std::string b = put("b", "old");
  // The refusal comes from the rename call itself, with no separate look beforehand that another
  // process could slip past.
  EXPECT_EQ(code_of(files_.rename(a, b, Replace::refuse)), EEXIST);
  EXPECT_EQ(get(b), "old");
  EXPECT_EQ(get(a), "new");
  ASSERT_TRUE(files_.rename(a, dir_ / "c", Replace::refuse));
  EXPECT_EQ(get(dir_ / "c"), "new");
}

TEST_F(FilesTest, ExchangeSwapsTwoNamesAndNeedsBoth) {
  const std::string a = put("a", "first");
  const std::string b = put("b", "second");
  const std::uint64_t inode_a = files_.stat(a)->inode;
  ASSERT_TRUE(files_.exchange_at(kCurrentFolder, a, kCurrentFolder, b));
  EXPECT_EQ(get(a), "second");
  EXPECT_EQ(get(b), "first");
  EXPECT_EQ(files_.stat(b)->inode, inode_a);

  // A link is swapped as itself, never followed.
  ASSERT_EQ(::symlink("b", (dir_ / "link").c_str()), 0);
  ASSERT_TRUE(files_.exchange_at(kCurrentFolder, dir_ / "link", kCurrentFolder, a));
  // link now names the regular file with "second", and a is the link to b.
  EXPECT_EQ(files_.lstat(a)->type, FileType::symlink);
  EXPECT_EQ(get(dir_ / "link"), "second");

  EXPECT_EQ(code_of(files_.exchange_at(kCurrentFolder, b, kCurrentFolder, dir_ / "missing")), ENOENT);
  EXPECT_EQ(get(b), "first");
  EXPECT_FALSE(files_.lstat(dir_ / "missing"));
}

TEST_F(FilesTest, HardLinksNeverReplace) {
  const std::string staged = put("staged", "content");
  const std::string taken = put("taken", "keep");
  EXPECT_EQ(code_of(files_.link(staged, taken)), EEXIST);
  EXPECT_EQ(get(taken), "keep");

  ASSERT_TRUE(files_.link(staged, dir_ / "new"));
  // Two names share one inode, so the count is 2; removing staged drops one name, and the contents
  // stay reachable through the other.
  EXPECT_EQ(files_.stat(staged)->links, 2u);
  ASSERT_TRUE(files_.unlink(staged));
  EXPECT_EQ(get(dir_ / "new"), "content");
  EXPECT_EQ(files_.stat(dir_ / "new")->links, 1u);
}

TEST_F(FilesTest, FoldersAreMadeListedAndRemovedThroughADescriptor) {
  ASSERT_TRUE(files_.mkdir(dir_ / "sub", 0700));
  EXPECT_EQ(code_of(files_.mkdir(dir_ / "sub", 0700)), EEXIST);
  // Masks off the set-group-ID bit, which a new folder can inherit from its parent and which the
  // reported mode includes.
  EXPECT_EQ(files_.stat(dir_ / "sub")->mode & 0777, 0700u);

  auto sub = files_.open(dir_ / "sub", {.directory = true});
  ASSERT_TRUE(sub);
  ASSERT_TRUE(files_.mkdir_at(sub->get(), "inner", 0755));
  auto file = files_.open_at(sub->get(), "f.txt", {.access = Access::write, .create = Create::exclusive});
  ASSERT_TRUE(file);
  ASSERT_TRUE(files_.rename_at(sub->get(), "f.txt", sub->get(), "g.txt", Replace::refuse));
  ASSERT_TRUE(files_.link_at(sub->get(), "g.txt", sub->get(), "h.txt"));

  auto entries = files_.read_dir_at(sub->get(), ".");
  ASSERT_TRUE(entries);
  std::sort(entries->begin(), entries->end(), [](auto& x, auto& y) { return x.name < y.name; });
  // The types come from d_type, so the file system must fill it in; otherwise they would be
  // unknown.
  const std::vector<DirEntry> want = {
      {"g.txt", FileType::regular}, {"h.txt", FileType::regular}, {"inner", FileType::directory}};
  EXPECT_EQ(*entries, want);
  EXPECT_EQ(files_.read_dir_at(sub->get(), ".", 2)->size(), 2u);

  EXPECT_EQ(code_of(files_.unlink_at(sub->get(), "inner", Unlink::file)), EISDIR);
  EXPECT_EQ(code_of(files_.rmdir(dir_ / "sub")), ENOTEMPTY);
  ASSERT_TRUE(files_.unlink_at(sub->get(), "inner", Unlink::folder));
  ASSERT_TRUE(files_.unlink_at(sub->get(), "g.txt", Unlink::file));
  ASSERT_TRUE(files_.unlink_at(sub->get(), "h.txt", Unlink::file));
  EXPECT_TRUE(files_.read_dir(dir_ / "sub")->empty());
  EXPECT_EQ(code_of(files_.read_dir(dir_ / "none")), ENOENT);
}

// A folder read in batches: every entry once, "." and ".." never, and a
// reader that stops early has not read the rest.
TEST_F(FilesTest, FoldersAreReadInBatchesToTheirEnd) {
  ASSERT_TRUE(files_.mkdir(dir_ / "many", 0700));
  // On Linux a name of 61 to 64 characters takes an 88-byte record: 19 bytes of header, the name
  // and its NUL, rounded up to a multiple of 8. The 32,768-byte buffer of read_dir_batch holds at
  // most 372 of those, so 3,000 names need at least nine batches.
  constexpr int kCount = 3'000;  // several batches of long names
  std::vector<std::string> want;
  for (int i = 0; i < kCount; ++i) {
    want.push_back(std::string(60, 'n') + std::to_string(i));
    put("many/" + want.back(), "");
  }
  ASSERT_TRUE(files_.mkdir(dir_ / "many/sub", 0700));
  want.push_back("sub");
  std::sort(want.begin(), want.end());

  auto folder = files_.open(dir_ / "many", {.directory = true});
  ASSERT_TRUE(folder);
  std::vector<std::string> seen;
  std::vector<DirEntry> batch;
  int batches = 0;
  // An empty batch is the sole sign of the end: read_dir_batch keeps asking the kernel while a
  // read yields nothing but "." and "..".
  do {
    ASSERT_TRUE(files_.read_dir_batch(folder->get(), batch));
    ++batches;
    for (const DirEntry& entry : batch) {
      seen.push_back(entry.name);
      EXPECT_EQ(entry.type, entry.name == "sub" ? FileType::directory : FileType::regular) << entry.name;
    }
  } while (!batch.empty());
  EXPECT_GT(batches, 3);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, want);
  // At the end it stays at the end.
  ASSERT_TRUE(files_.read_dir_batch(folder->get(), batch));
  EXPECT_TRUE(batch.empty());

  auto again = files_.open(dir_ / "many", {.directory = true});
  ASSERT_TRUE(files_.read_dir_batch(again->get(), batch));
  EXPECT_FALSE(batch.empty());
  EXPECT_LT(batch.size(), want.size());

  // An empty folder still yields "." and ".."; they are skipped, and the next read finds the end.
  auto empty = files_.open(dir_ / "many/sub", {.directory = true});
  ASSERT_TRUE(files_.read_dir_batch(empty->get(), batch));
  EXPECT_TRUE(batch.empty());
  auto file = files_.open(dir_ / ("many/" + want[0]), {});
  EXPECT_EQ(code_of(files_.read_dir_batch(file->get(), batch)), ENOTDIR);
}

// The system would read a path only up to a NUL in it and so reach another
// file: every call that takes a path refuses one.
TEST_F(FilesTest, APathHoldingNulIsRefusedByEveryCall) {
  const std::string real = put("a", "abc");
  ASSERT_TRUE(files_.mkdir(dir_ / "d", 0700));
  // The NUL needs std::string(1, '\0'), as a C string literal would end at it. Cut at the NUL,
  // this path is real, an existing file, so without the check calls such as open and unlink would
  // act on it.
  const std::string cut = real + std::string(1, '\0') + "tail";
  const std::string folder_cut = dir_ / "d" + std::string(1, '\0');
  EXPECT_EQ(code_of(files_.open(cut, {})), EINVAL);
  EXPECT_EQ(code_of(files_.open_no_links(kCurrentFolder, cut, {})), EINVAL);
  EXPECT_EQ(code_of(files_.stat(cut)), EINVAL);
  EXPECT_EQ(code_of(files_.lstat(cut)), EINVAL);
  EXPECT_EQ(code_of(files_.realpath(cut)), EINVAL);
  EXPECT_EQ(code_of(files_.statfs(cut)), EINVAL);
  EXPECT_EQ(code_of(files_.rename(cut, dir_ / "b", Replace::allow)), EINVAL);
  EXPECT_EQ(code_of(files_.rename(real, dir_ / "b" + std::string(1, '\0'), Replace::allow)), EINVAL);
  EXPECT_EQ(code_of(files_.link(cut, dir_ / "b")), EINVAL);
  EXPECT_EQ(code_of(files_.unlink(cut)), EINVAL);
  EXPECT_EQ(code_of(files_.rmdir(folder_cut)), EINVAL);
  EXPECT_EQ(code_of(files_.mkdir(dir_ / "e" + std::string(1, '\0') + "f", 0700)), EINVAL);
  EXPECT_EQ(code_of(files_.read_dir(folder_cut)), EINVAL);
  // Nothing was touched under the shorter name.
  EXPECT_EQ(get(real), "abc");
  EXPECT_TRUE(files_.stat(dir_ / "d"));
  EXPECT_EQ(code_of(files_.stat(dir_ / "e")), ENOENT);
  auto r = files_.stat(cut);
  // describe writes a NUL as a backslash and a zero, so the message does not end early when read
  // as a C string.
  EXPECT_EQ(r.error().message.find('\0'), std::string::npos);
}

TEST_F(FilesTest, ModesAndFileSystemsAreReported) {
  const std::string path = put("m", "");
  auto fd = files_.open(path, {.access = Access::write});
  ASSERT_TRUE(files_.set_mode(fd->get(), 0640));
  // fchmod, unlike a create, ignores the umask, so 0640 arrives whole; the reported mode leaves
  // out the file type bits.
  EXPECT_EQ(files_.stat(path)->mode, 0640u);

  auto fs = files_.statfs(dir_.path());
  ASSERT_TRUE(fs);
  EXPECT_GT(fs->block_size, 0u);
  EXPECT_GT(fs->blocks, 0u);
  EXPECT_EQ(code_of(files_.statfs(dir_ / "none")), ENOENT);

  EXPECT_TRUE(files_.stat("/proc")->mount_root);
  EXPECT_FALSE(files_.stat(path)->mount_root);
}

TEST_F(FilesTest, NonBlockingOpenOfAFifoReturnsAtOnce) {
  const std::string fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A blocking open would wait for a writer; the guard below plays that
  // writer, so a regression fails the test instead of hanging it.
  auto opening = std::async(std::launch::async, [&] { return files_.open(fifo, {.non_blocking = true}); });
  // The open runs on its own thread, so that this one can give up waiting after ten seconds.
  // Opening a FIFO with O_RDWR does not block on Linux and counts as a writer, which lets a stuck
  // open return; writer has to live until the wait is done.
  if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    UniqueFd writer(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    ADD_FAILURE() << "opening a FIFO with non_blocking waited for a writer";
    opening.wait();
    return;
  }
  auto reader = opening.get();
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_EQ(::fcntl(reader->get(), F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_NONBLOCK | O_RDONLY);
  EXPECT_EQ(files_.fstat(reader->get())->type, FileType::other);

  // With a writer that has sent nothing, a read reports EAGAIN instead of waiting.
  auto writer = files_.open(fifo, {.access = Access::write, .non_blocking = true});
  // A non-blocking open for writing fails with ENXIO when no reader has the FIFO open, so reader
  // has to come first.
  ASSERT_TRUE(writer) << writer.error().message;
  std::array<std::byte, 8> buffer{};
  // Without a writer the read would return 0, the end of the file, instead of EAGAIN.
  EXPECT_EQ(code_of(files_.read(reader->get(), buffer)), EAGAIN);
  ASSERT_TRUE(files_.write_all(writer->get(), bytes("hi")));
  EXPECT_EQ(*files_.read(reader->get(), buffer), 2u);

  // Without the option nothing changes for a regular file.
  const std::string plain = put("plain", "x");
  auto blocking = files_.open(plain, {});
  ASSERT_TRUE(blocking);
  EXPECT_EQ(::fcntl(blocking->get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(FilesTest, ClosingABadDescriptorIsReported) {
  EXPECT_TRUE(files_.close(UniqueFd()));
  // 1 << 20 is 1,048,576, a descriptor number far above those opened here. close releases it from
  // the UniqueFd first, so it is closed once and the error reaches the caller. The empty UniqueFd
  // above returns early, without a system call.
  EXPECT_EQ(code_of(files_.close(UniqueFd(1 << 20))), EBADF);
  EXPECT_EQ(code_of(files_.fsync(1 << 20)), EBADF);
}

}  // namespace
}  // namespace orlix::platform
