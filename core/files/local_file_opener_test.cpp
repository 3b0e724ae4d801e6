/*
 * Exercises opening, refusing and reading local files against real files in temporary folders,
 * mostly through open_local_file and a look at the state it leaves. Hooks and faults on the
 * fixture's files object change or fail a chosen system call, which is how races and I/O errors
 * are produced on demand. Several tests depend on the order of calls inside an open: the path
 * check opens the file once, and the open for reading comes second.
 */
#include "core/files/local_file_opener.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files/files_test_support.hpp"

namespace orlix::files {
namespace {

using test::FilesFixture;
using test::write_file;

class Opener : public FilesFixture, public ::testing::Test {
 protected:
  // Returns a copy made under the lock, so a test can examine the refusals after the guard is
  // gone.
  std::vector<FileRefusal> refusals() {
    auto guard = state.data().lock();
    return {(*guard)->refusals.begin(), (*guard)->refusals.end()};
  }
  // The temporary guard lasts to the end of the expression, so the size is read under the lock.
  std::size_t pending_count() { return (*state.data().lock())->pending.size(); }
};

TEST_F(Opener, RegistersAFileWithItsRevisionAndToken) {
  write_file(dir / "Report.orlix", "content");
  // The leading "./" is dropped when the path is normalized, so the recorded path below is the
  // plain one.
  auto token = open_local_file(state, "./Report.orlix", dir.path());
  ASSERT_TRUE(token) << token.error().message;
  // "file-" pid "-" ns "-" counter, all in hexadecimal.
  EXPECT_EQ(*token, "file-1a2b-" + base::to_hex(base::Uint128{1'700'000'000} * 1'000'000'000 + 1000) + "-1");
  auto guard = state.data().lock();
  const OpenLocalFile& record = (*guard)->open.at(*token);
  EXPECT_EQ(record.path, dir / "Report.orlix");
  EXPECT_EQ(record.name, "Report.orlix");
  EXPECT_EQ(record.file_type, "worksheet");
  EXPECT_EQ(record.size, 7u);
  EXPECT_EQ(record.revision, test::revision_of("content"));
  auto entry = pending_file_entry(**guard, *token);
  ASSERT_TRUE(entry);
  // Compares the whole text, so a change in the order of the keys fails as well as a wrong value.
  EXPECT_EQ(entry->dump(), R"({"token":")" + *token +
                               R"(","name":"Report.orlix","fileType":"worksheet","size":7,"revision":")" +
                               record.revision + R"("})");
  EXPECT_FALSE(pending_file_entry(**guard, "file-none"));
}

TEST_F(Opener, CommandLineSkipsNonFilesAndLooksAtTheFirst256) {
  // The options, the two links and setup.EXE are passed over without a refusal. Only the last two
  // arguments reach open_local_file: one opens, the other is refused for its type.
  std::vector<std::string> arguments = {"orlix", "-v", "/?", "https://x.test/a.orlix", "ORLIX://auth/callback",
                                        "setup.EXE", "one.orlix", "nope.txt"};
  write_file(dir / "one.orlix", "1");
  // Has to exist: the path is resolved before the type is looked up, so a missing file would be
  // refused with an I/O error instead.
  write_file(dir / "nope.txt", "n");
  EXPECT_EQ(open_command_line_files(state, arguments, dir.path()), 1u);
  ASSERT_EQ(refusals().size(), 1u);
  EXPECT_EQ(refusals()[0], (FileRefusal{"nope.txt", "unsupported_type", std::string(kUnsupportedTypeMessage)}));

  // A fresh state, so that the refusal and the open file from above do not mix with the counts
  // below.
  FilesFixture other;
  std::vector<std::string> many = {"orlix"};
  for (int i = 0; i < 300; ++i) many.push_back("missing" + std::to_string(i) + ".orlix");
  EXPECT_EQ(open_command_line_files(other.state, many, other.dir.path()), 0u);
  auto guard = other.state.data().lock();
  EXPECT_EQ((*guard)->refusals.size(), kMaxRefusals);
  // 256 looked at, the last 32 refusals kept: the newest is the 256th.
  EXPECT_EQ((*guard)->refusals.back().name, "missing255.orlix");
  // With 32 kept and 255 the newest, the oldest is 255 - 32 + 1 = 224.
  EXPECT_EQ((*guard)->refusals.front().name, "missing224.orlix");
}

TEST_F(Opener, RefusalsCarryTheArgumentAsTyped) {
  ::mkdir((dir / "sub").c_str(), 0700);
  write_file(dir / "sub/tool.ORLIXTOOL", "t");
  ::mkdir((dir / "dir.orlix").c_str(), 0700);
  write_file(dir / "sub/big.orlix", "");
  // Extends the empty file to one byte over the worksheet limit of 26'214'400 without writing the
  // content.
  ASSERT_EQ(::truncate((dir / "sub/big.orlix").c_str(), 26'214'401), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.orlix").c_str(), 0600), 0);
  write_file(dir / "sub/readme", "r");

  struct Case {
    std::string argument;
    std::string_view code;
    std::string_view message;
    std::string_view name;
  };
  // The long row of ".." climbs past the root and is refused from the text alone, before any file
  // is touched. "sub/.." resolves to the temporary folder itself, which is not a regular file, and
  // since ".." is no usable name the refusal shows the default one.
  const Case cases[] = {
      {"sub/tool.ORLIXTOOL", kViewerRequired, kViewerRequiredMessage, "tool.ORLIXTOOL"},
      {"dir.orlix", kInvalidType, kNotRegularFileMessage, "dir.orlix"},
      {"pipe.orlix", kInvalidType, kNotRegularFileMessage, "pipe.orlix"},
      {"sub/big.orlix", kTooLarge, kTypeLimitMessage, "big.orlix"},
      {"sub/../../../../../../../../../../../../x.orlix", kUnsafePath, kUnsafePathMessage, "x.orlix"},
      {"sub/readme", kUnsupportedType, kUnsupportedTypeMessage, "readme"},
      {"sub/..", kInvalidType, kNotRegularFileMessage, "Local file"},
  };
  for (const Case& c : cases) {
    auto token = open_local_file(state, c.argument, dir.path());
    ASSERT_FALSE(token) << c.argument;
    EXPECT_EQ(token.error(), file_error(c.code, c.message)) << c.argument;
    EXPECT_EQ(refusals().back(), (FileRefusal{std::string(c.name), std::string(c.code), std::string(c.message)}));
  }
  // None of the refused arguments may leave a token behind for the page.
  EXPECT_EQ(pending_count(), 0u);
}

// The FIFO takes the name after the path check has seen a regular file, so only the checks made
// while opening for reading can refuse it. If that open waited for a writer, the test would hang
// rather than fail.
TEST_F(Opener, FifoSwappedInAfterThePathCheckNeverBlocks) {
  const std::string sheet = dir / "swap.orlix";
  write_file(sheet, "regular while it is checked");
  // Swapped just before the second open: the path check's went by.
  int opens = 0;
  files.before(platform::FileOp::open, platform::path_is(sheet), [&](const std::string&) {
    if (++opens != 2) return;
    ::unlink(sheet.c_str());
    // A failed ASSERT here leaves only the lambda, not the test; the expectations after the open
    // would still run.
    ASSERT_EQ(::mkfifo(sheet.c_str(), 0600), 0);
  });
  // A plain open for reading would wait here for a writer that never comes.
  auto refused = open_local_file(state, "swap.orlix", dir.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), file_error(kInvalidType, kNotRegularFileMessage));
}

// Covers both sides of the hashing limit: the archive is one byte over it and gets a revision from
// its signature, while the worksheet sits exactly on it and is still hashed.
TEST_F(Opener, LargeArchiveGetsAMetadataRevision) {
  write_file(dir / "a.orlixarchive", "");
  ASSERT_EQ(::truncate((dir / "a.orlixarchive").c_str(), 26'214'401), 0);
  write_file(dir / "edge.orlix", "");
  ASSERT_EQ(::truncate((dir / "edge.orlix").c_str(), 26'214'400), 0);
  // 2023-11-14 22:13:20.1234567 UTC: 133'444'736'001'234'567 intervals since 1601.
  const struct timespec mtime[2] = {{.tv_sec = 1'700'000'000, .tv_nsec = 123'456'700},
                                    {.tv_sec = 1'700'000'000, .tv_nsec = 123'456'700}};
  // Set before the statx below, because changing a file's times also moves its status-change time,
  // which may have to stand in for the creation time.
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.orlixarchive").c_str(), mtime, 0), 0);
  // The times as the file system keeps them: a file system with whole
  // seconds keeps 22:13:20 only. The creation time cannot be set: read it
  // from the kernel too (the change time where the file system keeps none).
  struct statx sx {};
  ASSERT_EQ(::statx(AT_FDCWD, (dir / "a.orlixarchive").c_str(), 0, STATX_MTIME | STATX_BTIME | STATX_CTIME, &sx),
            0);
  const auto intervals = [](const struct statx_timestamp& t) {
    // Moves the Unix epoch back to 1601 and counts in units of 100 ns: (1'700'000'000 +
    // 11'644'473'600) * 10'000'000 + 1'234'567 = 133'444'736'001'234'567.
    return (static_cast<std::int64_t>(t.tv_sec) + 11'644'473'600) * 10'000'000 + t.tv_nsec / 100;
  };
  const std::int64_t modified_intervals = intervals(sx.stx_mtime);
  // The exact figure holds only where the file system kept the fraction of the second.
  if (sx.stx_mtime.tv_nsec != 0) {
    EXPECT_EQ(modified_intervals, 133'444'736'001'234'567);
  }
  const struct statx_timestamp born = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime : sx.stx_ctime;
  // The revision is a hash of this very text, so changing one character of its form would change
  // the revision of each file over the limit.
  const std::string want_signature =
      "Signature { len: 26214401, modified: Some(SystemTime { intervals: " + std::to_string(modified_intervals) +
      " }), created: Some(SystemTime { intervals: " + std::to_string(intervals(born)) + " }) }";

  auto archive = open_local_file(state, "a.orlixarchive", dir.path());
  auto edge = open_local_file(state, "edge.orlix", dir.path());
  ASSERT_TRUE(archive && edge);
  auto guard = state.data().lock();
  const OpenLocalFile& a = (*guard)->open.at(*archive);
  EXPECT_EQ(a.revision, "metadata-" + test::revision_of(want_signature));
  // A bare hash of 64 characters; the "metadata-" prefix would make it longer.
  EXPECT_EQ((*guard)->open.at(*edge).revision.size(), 64u);
}

TEST_F(Opener, QueueFullUntilOneIsAcknowledged) {
  for (int i = 0; i < 64; ++i) open("f" + std::to_string(i) + ".orlix", "x");
  // The file is valid and present, so the full queue is the only reason left to refuse it.
  write_file(dir / "next.orlix", "n");
  auto refused = open_local_file(state, "next.orlix", dir.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), file_error(kQueueFull, kQueueFullMessage));
  EXPECT_EQ(refusals().back().name, "next.orlix");

  ASSERT_TRUE(send(R"({"action":"ready"})"));
  // Copies the token and lets the lock go at the end of the statement, before the next message is
  // sent.
  const std::string first = (*state.data().lock())->pending.front();
  ASSERT_TRUE(send(R"({"action":"acknowledge","token":")" + first + R"("})"));
  EXPECT_TRUE(open_local_file(state, "next.orlix", dir.path()));
}

TEST_F(Opener, PoisonedStateRecordsNothing) {
  { (*state.data().lock()).poison(); }
  // A file that would otherwise open, so the error can come only from the poisoned lock.
  write_file(dir / "a.orlix", "a");
  auto refused = open_local_file(state, "a.orlix", dir.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), file_error(kUnavailable, kStateUnavailableMessage));
}

TEST_F(Opener, IoFailuresUseTheirSentences) {
  write_file(dir / "a.orlix", "a");
  // The first open is the path check's; the second opens the file to read.
  files.add_fault({.op = platform::FileOp::open, .match = platform::path_is(dir / "a.orlix"), .error_number = EIO,
                   .skip = 1, .times = 1});
  EXPECT_EQ(open_local_file(state, "a.orlix", dir.path()).error(), file_error(kIo, kCannotOpenLocalFile));
  files.clear_rules();
  // With the open fault cleared, the open gets as far as hashing: one byte is under the limit, so
  // the content is read with pread.
  files.fail(platform::FileOp::pread, platform::any_path(), EIO);
  EXPECT_EQ(open_local_file(state, "a.orlix", dir.path()).error(), file_error(kIo, kCannotReadSelected));
}

TEST(DisplayName, LastComponentCutTo255Characters) {
  EXPECT_EQ(local_file_display_name("/a/b/notes.orlix"), "notes.orlix");
  EXPECT_EQ(local_file_display_name("sub/../x.orlix"), "x.orlix");
  EXPECT_EQ(local_file_display_name("a\\b\\win.orlix"), "win.orlix");
  EXPECT_EQ(local_file_display_name("/"), "Local file");
  EXPECT_EQ(local_file_display_name("a/.."), "Local file");
  EXPECT_EQ(local_file_display_name("a/b/"), "b");
  // The invalid byte becomes U+FFFD, which takes three bytes in UTF-8.
  EXPECT_EQ(local_file_display_name("bad\xff.orlix"), "bad\xef\xbf\xbd.orlix");
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "\xc3\xa9";  // é, two bytes each
  const std::string shown = local_file_display_name("/x/" + long_name);
  // 255 characters of two bytes each: the limit counts characters, not bytes.
  EXPECT_EQ(shown.size(), 510u);
  EXPECT_EQ(local_file_display_name(std::string(256, 'a')), std::string(255, 'a'));
}

TEST(ReadToolFile, ReadsWholeToolsAndRefusesOthers) {
  testing::TempFolder dir;
  platform::Files& files = platform::system_files();
  write_file(dir / "pump.orlixtool", "TOOLBYTES");
  write_file(dir / "a.orlix", "x");
  auto bytes = read_tool_file(files, "pump.orlixtool", dir.path());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "TOOLBYTES");
  EXPECT_EQ(read_tool_file(files, "a.orlix", dir.path()).error(), file_error(kInvalidType, kNotToolFileMessage));
  // A missing file fails while its path is resolved, before its type matters.
  EXPECT_EQ(read_tool_file(files, "none.orlixtool", dir.path()).error().code, "io");

  // Growing while it is read, within the limit: the length differs, a conflict.
  platform::FaultInjectingFiles faked(files);
  // Limits the rewrite to the first read, so later reads find the longer file left alone.
  bool grown = false;
  faked.before(platform::FileOp::pread, platform::any_path(), [&](const std::string&) {
    if (!grown) write_file(dir / "pump.orlixtool", "TOOLBYTES and more");
    grown = true;
  });
  // The signature holds 9 bytes while the file now has 18, which is within the tool limit, so the
  // answer is a conflict and not "too large".
  EXPECT_EQ(read_tool_file(faked, "pump.orlixtool", dir.path()).error().code, "conflict");
}

}  // namespace
}  // namespace orlix::files
