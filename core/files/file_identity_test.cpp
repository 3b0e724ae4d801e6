/*
 * Runs the signature, identity and hashing functions against real files in a temporary folder, and
 * against injected system errors where a real failure is hard to provoke. The fixture opens one
 * file and records its signature and identity; its tests then alter the file or the path and look
 * at the code the check returns. Signature arithmetic, the hashing limit and the opening of
 * special files are tested without the fixture.
 */
#include "core/files/file_identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files/files_test_support.hpp"

namespace orlix::files {
namespace {

using test::touch_mtime;
using test::write_file;

TEST(Signature, TextAndMetadataRevision) {
  EXPECT_EQ(to_interval_time(platform::FileTime{}), 116'444'736'000'000'000);
  // 250 ns holds two whole intervals, and the remaining 50 ns are dropped.
  EXPECT_EQ(to_interval_time(platform::FileTime{std::chrono::nanoseconds(250)}), 116'444'736'000'000'002);
  // One nanosecond before 1970 must land in the interval before the offset, not on it.
  EXPECT_EQ(to_interval_time(platform::FileTime{std::chrono::nanoseconds(-1)}), 116'444'735'999'999'999);

  // The length is one past kMaxHashedBytes, the smallest size that gets a metadata revision.
  const Signature s{.len = 26'214'401, .modified = 133'000'000'000'000'000, .created = std::nullopt};
  EXPECT_EQ(signature_text(s),
            "Signature { len: 26214401, modified: Some(SystemTime { intervals: 133000000000000000 }), "
            "created: None }");
  const std::string revision = metadata_revision(s);
  // Nine characters of "metadata-" and 64 hex digits.
  EXPECT_EQ(revision.size(), 73u);
  EXPECT_EQ(revision, "metadata-" + test::revision_of(signature_text(s)));

  Signature a{.len = 1, .modified = 5, .created = 6};
  Signature b = a;
  EXPECT_TRUE(signatures_match(a, b));
  b.created.reset();
  EXPECT_FALSE(signatures_match(a, b));
  a.created.reset();
  EXPECT_FALSE(signatures_match(a, b));  // absent on both sides is no match either
}

class IdentityOnDisk : public ::testing::Test {
 protected:
  // Declared first because path is built from it; being destroyed last, it also outlives the
  // descriptors held by fd and identity.
  testing::TempFolder dir;
  platform::Files& files = platform::system_files();
  std::string path = dir / "sheet.orlix";
  platform::UniqueFd fd;
  Signature signature;
  FileIdentity identity;

  void SetUp() override {
    write_file(path, "hello world");
    // Has to come before the open, whose stat supplies the recorded signature.
    touch_mtime(path, 100);
    auto opened = open_shared_read(files, path);
    ASSERT_TRUE(opened.has_value());
    fd = std::move(opened->fd);
    signature = signature_of(opened->stat);
    // The identity holds a duplicate of fd, so the original inode stays in use even after a test
    // unlinks the path.
    identity = *read_file_identity(files, fd.get());
  }
  std::string verify_code() {
    auto r = verify_file_unchanged(files, path, fd.get(), signature, identity);
    return r ? "ok" : r.error().code;
  }
};

TEST_F(IdentityOnDisk, NoticesEveryKindOfChange) {
  EXPECT_EQ(verify_code(), "ok");

  // Both texts are 11 bytes long, so the length cannot tell them apart and the times have to.
  write_file(path, "HELLO WORLD");  // same size, new write time
  EXPECT_EQ(verify_code(), "conflict");
}

TEST_F(IdentityOnDisk, RecreatedFileHasAnotherIdentity) {
  // Taken before the unlink, to have the old modification time at hand for the new file.
  const auto old_stat = *files.fstat(fd.get());
  ::unlink(path.c_str());
  write_file(path, "hello world");
  // Even with the old times put back, the inode is another one.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  // utimensat wants whole seconds and the nanoseconds left over: 100.25 s becomes 100 and
  // 250,000,000. The access time is left alone by UTIME_OMIT.
  times[1].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(old_stat.modified->time_since_epoch()).count();
  times[1].tv_nsec = old_stat.modified->time_since_epoch().count() % 1'000'000'000;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  EXPECT_EQ(verify_code(), "conflict");
}

TEST_F(IdentityOnDisk, ReplacedByALinkIsUnsafe) {
  write_file(dir / "other.orlix", "x");
  ::unlink(path.c_str());
  ::symlink((dir / "other.orlix").c_str(), path.c_str());
  // The link is refused during the path lookup, before identities are compared, hence not
  // "conflict". Getting that far needs the open file's signature to survive the unlink, as it does
  // where created is a birth time.
  EXPECT_EQ(verify_code(), "unsafe_path");
}

TEST_F(IdentityOnDisk, FailuresCarryTheirSentences) {
  platform::FaultInjectingFiles faked(files);
  // This rule serves two expectations: the first fstat of the check, and the one
  // read_file_identity makes after its duplicate has succeeded.
  faked.fail(platform::FileOp::fstat, platform::any_path(), EIO);
  auto r = verify_file_unchanged(faked, path, fd.get(), signature, identity);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), file_error(kIo, kCannotInspectSelected));
  EXPECT_EQ(read_file_identity(faked, fd.get()).error(), file_error(kIo, kCannotInspectIdentity));
  faked.clear_rules();
  faked.fail(platform::FileOp::duplicate, platform::any_path(), EMFILE);
  EXPECT_EQ(read_file_identity(faked, fd.get()).error(), file_error(kIo, kCannotRetainIdentity));
  faked.clear_rules();
  faked.fail(platform::FileOp::open, platform::path_is(path), ENOENT);
  // Even a missing file is reported as a conflict, not as an I/O error.
  EXPECT_EQ(read_path_identity(faked, path).error(), file_error(kConflict, kConflictMessage));
  faked.clear_rules();
  faked.fail(platform::FileOp::pread, platform::any_path(), EIO);
  EXPECT_EQ(hash_file_content(faked, fd.get()).error(), file_error(kIo, kCannotReadSelected));
}

TEST(HashFileContent, LimitIsTwentyFiveMebibytes) {
  testing::TempFolder dir;
  platform::Files& files = platform::system_files();
  const std::string path = dir / "big.orlix";
  write_file(path, "");
  // Extending an empty file by truncate makes it read as zeros, so the expected hash is that of as
  // many zero bytes.
  ASSERT_EQ(::truncate(path.c_str(), kMaxHashedBytes), 0);
  auto fd = open_shared_read(files, path);
  ASSERT_TRUE(fd);
  auto at_limit = hash_file_content(files, fd->fd.get());
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(*at_limit, test::revision_of(std::string(kMaxHashedBytes, '\0')));
  // The file grows under the descriptor already open. Hashing starts again from offset 0 and meets
  // the one byte too many.
  ASSERT_EQ(::truncate(path.c_str(), kMaxHashedBytes + 1), 0);
  EXPECT_EQ(hash_file_content(files, fd->fd.get()).error(), file_error(kTooLarge, kGrewWhileHashingMessage));
}

TEST(OpenSharedRead, NeverBlocksOnAFifo) {
  testing::TempFolder dir;
  const std::string fifo = dir / "pipe.orlix";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A plain open for reading would wait for a writer for ever.
  auto opened = open_shared_read(platform::system_files(), fifo);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().not_regular);
  auto folder = open_shared_read(platform::system_files(), dir.path());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().not_regular);
}

}  // namespace
}  // namespace orlix::files
