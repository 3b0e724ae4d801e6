/*
 * Runs FaultInjectingFiles over the real file system in temporary folders and checks what it
 * refuses, counts, logs and reports. A table of operations drives the broadest test: each entry is
 * run once against a double that must refuse it and once against one that lets it through, on the
 * same files. The other tests look at one rule each, such as skip counts, descriptor paths, hooks,
 * exchanges and reduced stat times. Setup and disk checks mostly go through the real Files or
 * plain system calls, so they stay out of the double's log and meet none of its rules.
 */
#include "platform/fault_injecting_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "testing/os_result_code.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::platform {
namespace {

using orlix::testing::bytes;
using orlix::testing::code_of;

// Asks the system directly, so the answer does not depend on the double being tested.
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A folder with a file "a" (holding "abc") and a folder "d".
class FaultTest : public ::testing::Test {
 protected:
  // Works through real_, so a double made later in the test starts with an empty log. The
  // descriptor closes on return, after "abc" is written.
  void SetUp() override {
    auto fd = real_.open(a_, {.access = Access::write, .create = Create::exclusive});
    ASSERT_TRUE(fd);
    ASSERT_TRUE(real_.write_all(fd->get(), bytes("abc")));
    ASSERT_TRUE(real_.mkdir(d_, 0700));
  }

  // Must stay declared before a_ and d_: members are initialised in declaration order, and both
  // paths are built from it.
  testing::TempFolder dir_;
  Files& real_ = system_files();
  const std::string a_ = dir_ / "a";
  const std::string d_ = dir_ / "d";
};

// One operation and how to judge its refusal. `run` is called twice on the same files, refused
// first, so it has to succeed on whatever the refused attempt left behind.
struct OpCase {
  FileOp op;
  // Runs the operation through `f` on paths under the fixture's folder and
  // returns its errno (0 on success). Descriptors it needs are opened through
  // `f` too, so calls on them are matched by their path.
  std::function<int(Files& f, const std::string& a, const std::string& d)> run;
  // What must not have happened on disk when the call was refused.
  std::function<bool(const std::string& a, const std::string& d)> untouched;
  // The fault matches paths that end so; by default every path of the case.
  std::string only = {};
};

// Does not truncate, so the file still holds its three bytes when the operation under test begins.
OsResult<UniqueFd> open_rw(Files& f, const std::string& a) { return f.open(a, {.access = Access::read_write}); }

// Built on the first call and kept. A null `untouched` marks a case with no disk check. In calls
// such as f.fstat(f.open(a, {})->get()) the temporary result owns the descriptor until the whole
// expression ends, so it is still open during the outer call.
const std::vector<OpCase>& op_cases() {
  static const std::vector<OpCase> cases = {
      {FileOp::open,
       [](Files& f, auto& a, auto&) { return code_of(f.open(a, {})); }, nullptr},
      {FileOp::open,  // through a folder descriptor: matched by the joined path
       [](Files& f, auto&, auto& d) {
         // This open is described as d, which does not end in "/d/new", so it passes; the next one
         // is joined to d + "/new" and refused.
         auto dir = f.open(d, {.directory = true});
         return code_of(f.open_at(dir->get(), "new", {.access = Access::write, .create = Create::exclusive}));
       },
       [](auto&, auto& d) { return !exists(d + "/new"); },
       "/d/new"},
      {FileOp::open,  // the no-link open is an open like any other
       [](Files& f, auto& a, auto&) { return code_of(f.open_no_links(kCurrentFolder, a, {})); }, nullptr},
      {FileOp::open,
       [](Files& f, auto&, auto& d) {
         // A folder opened by open_no_links must have its path recorded too, or "new" below could
         // not be joined to it.
         auto dir = f.open_no_links(kCurrentFolder, d, {.directory = true});
         return code_of(f.open_no_links(dir->get(), "new", {.access = Access::write, .create = Create::exclusive}));
       },
       [](auto&, auto& d) { return !exists(d + "/new"); },
       "/d/new"},
      {FileOp::stat, [](Files& f, auto& a, auto&) { return code_of(f.stat(a)); }, nullptr},
      {FileOp::stat, [](Files& f, auto& a, auto&) { return code_of(f.lstat(a)); }, nullptr},
      {FileOp::fstat,
       [](Files& f, auto& a, auto&) { return code_of(f.fstat(f.open(a, {})->get())); }, nullptr},
      {FileOp::realpath, [](Files& f, auto& a, auto&) { return code_of(f.realpath(a)); }, nullptr},
      {FileOp::statfs, [](Files& f, auto& a, auto&) { return code_of(f.statfs(a)); }, nullptr},
      {FileOp::statfs,
       [](Files& f, auto& a, auto&) { return code_of(f.fstatfs(f.open(a, {.path_only = true})->get())); },
       nullptr},
      {FileOp::read,
       [](Files& f, auto& a, auto&) {
         std::byte buffer[8];
         return code_of(f.read(f.open(a, {})->get(), buffer));
       },
       nullptr},
      {FileOp::write,
       [](Files& f, auto& a, auto&) { return code_of(f.write_all(open_rw(f, a)->get(), bytes("zz"))); },
       [](auto& a, auto&) {
         // The contents are compared because the size would not tell: "zz" written at offset 0
         // turns "abc" into "zzc", still three bytes.
         char buffer[8] = {};
         const int fd = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
         const ssize_t n = ::read(fd, buffer, sizeof buffer);
         ::close(fd);
         return std::string(buffer, static_cast<std::size_t>(n)) == "abc";
       }},
      {FileOp::pread,
       [](Files& f, auto& a, auto&) {
         std::byte buffer[8];
         return code_of(f.pread(f.open(a, {})->get(), buffer, 1));
       },
       nullptr},
      {FileOp::pwrite,
       [](Files& f, auto& a, auto&) { return code_of(f.pwrite_all(open_rw(f, a)->get(), bytes("zz"), 3)); },
       [](auto& a, auto&) {
         // Two bytes written at offset 3 would make the file five bytes long, so here the size is
         // enough.
         struct stat st {};
         return ::stat(a.c_str(), &st) == 0 && st.st_size == 3;
       }},
      {FileOp::fsync, [](Files& f, auto& a, auto&) { return code_of(f.fsync(open_rw(f, a)->get())); }, nullptr},
      {FileOp::fsync,  // a folder is flushed after a rename into it
       [](Files& f, auto&, auto& d) { return code_of(f.fsync(f.open(d, {.directory = true})->get())); },
       nullptr},
      {FileOp::set_mode,
       [](Files& f, auto& a, auto&) { return code_of(f.set_mode(open_rw(f, a)->get(), 0640)); },
       [](auto& a, auto&) {
         // The file was created with the default mode 0600 and a umask can only take bits away, so
         // 0640 shows up only if the call got through.
         struct stat st {};
         return ::stat(a.c_str(), &st) == 0 && (st.st_mode & 0777) != 0640;
       }},
      {FileOp::duplicate,
       [](Files& f, auto& a, auto&) { return code_of(f.duplicate(f.open(a, {})->get())); }, nullptr},
      {FileOp::close, [](Files& f, auto& a, auto&) { return code_of(f.close(std::move(*f.open(a, {})))); },
       nullptr},
      {FileOp::rename,  // matched by its source
       [](Files& f, auto& a, auto& d) { return code_of(f.rename(a, d + "/moved", Replace::refuse)); },
       [](auto& a, auto& d) { return exists(a) && !exists(d + "/moved"); },
       "/a"},
      {FileOp::rename,  // matched by its target
       [](Files& f, auto&, auto& d) {
         // In the second run this open fails with EEXIST, because the refused rename left "x" in
         // place. The result is not looked at, and the rename still finds its source.
         auto fd = f.open(d + "/x", {.access = Access::write, .create = Create::exclusive});
         return code_of(f.rename(d + "/x", d + "/../a", Replace::allow));
       },
       [](auto& a, auto&) {
         // "x" is empty, so a rename that got through would leave size 0 here. The match on
         // "/../a" also relies on the double keeping the path as given, without resolving the
         // "..".
         struct stat st {};
         return ::stat(a.c_str(), &st) == 0 && st.st_size == 3;
       },
       "/../a"},
      {FileOp::link,
       [](Files& f, auto& a, auto& d) { return code_of(f.link(a, d + "/hard")); },
       [](auto&, auto& d) { return !exists(d + "/hard"); }},
      {FileOp::unlink, [](Files& f, auto& a, auto&) { return code_of(f.unlink(a)); },
       [](auto& a, auto&) { return exists(a); }},
      {FileOp::unlink, [](Files& f, auto&, auto& d) { return code_of(f.rmdir(d)); },
       [](auto&, auto& d) { return exists(d); }},
      {FileOp::mkdir,
       [](Files& f, auto&, auto& d) {
         // The fault is on mkdir, so this open passes. "sub" alone does not contain the temporary
         // folder's path; the match depends on joining it to d.
         auto dir = f.open(d, {.directory = true});
         return code_of(f.mkdir_at(dir->get(), "sub", 0700));
       },
       [](auto&, auto& d) { return !exists(d + "/sub"); }},
      {FileOp::read_dir, [](Files& f, auto&, auto& d) { return code_of(f.read_dir(d)); }, nullptr},
      {FileOp::read_dir,
       [](Files& f, auto&, auto& d) {
         // Again the joined path is what matches, since "." by itself names no folder the fault
         // could recognise.
         auto dir = f.open(d, {.directory = true});
         return code_of(f.read_dir_at(dir->get(), "."));
       },
       nullptr},
      {FileOp::read_dir_batch,
       [](Files& f, auto&, auto& d) {
         // The batch call takes no path, so it is matched by the one this descriptor was opened
         // from.
         auto dir = f.open(d, {.directory = true});
         std::vector<DirEntry> batch;
         return code_of(f.read_dir_batch(dir->get(), batch));
       },
       nullptr},
  };
  return cases;
}

// The refused run comes first, so `untouched` sees the original files. The other order would fail:
// a completed unlink, for example, leaves nothing to check.
TEST_F(FaultTest, EveryOperationCanBeFailedWithoutReachingTheFileSystem) {
  for (const OpCase& c : op_cases()) {
    SCOPED_TRACE(std::string(to_string(c.op)));
    testing::TempFolder fresh;  // each case starts from the same files
    const std::string a = fresh / "a";
    const std::string d = fresh / "d";
    {
      auto fd = real_.open(a, {.access = Access::write, .create = Create::exclusive});
      ASSERT_TRUE(real_.write_all(fd->get(), bytes("abc")));
      ASSERT_TRUE(real_.mkdir(d, 0700));
    }

    FaultInjectingFiles faulty(real_);
    // A case that opens a folder before the open it tests needs the narrow match. With the wide
    // one the folder's open would be refused as well, and its missing descriptor would then be
    // used.
    const PathMatch match = c.only.empty() ? path_contains(fresh.path()) : path_ends_with(c.only);
    faulty.fail(c.op, match, ENOSPC);
    EXPECT_EQ(c.run(faulty, a, d), ENOSPC);
    // A refused call still counts, although it did not reach the real Files.
    EXPECT_GE(faulty.calls(c.op, match), 1);
    if (c.untouched) {
      EXPECT_TRUE(c.untouched(a, d));
    }

    // The same call goes through once no fault matches it.
    FaultInjectingFiles elsewhere(real_);
    // Same operation, different path: success here shows that the fault is limited by its path and
    // not only by its operation.
    elsewhere.fail(c.op, path_is("/nowhere"), ENOSPC);
    EXPECT_EQ(c.run(elsewhere, a, d), 0);
  }
}

TEST_F(FaultTest, InjectedErrorsLookLikeSystemErrors) {
  FaultInjectingFiles files(real_);
  files.fail(FileOp::stat, a_, EACCES);
  auto r = files.stat(a_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, EACCES);
  // The text names the operation and the path, then gives the system's wording and number; EACCES
  // is 13 on Linux.
  EXPECT_EQ(r.error().message, "injected stat failure on " + a_ + ": Permission denied (os error 13)");
  EXPECT_TRUE(files.stat(d_));  // another path is left alone
}

TEST_F(FaultTest, SkipAndTimesPickWhichCallsFail) {
  FaultInjectingFiles files(real_);
  files.add_fault({.op = FileOp::stat, .match = path_is(a_), .error_number = EIO, .skip = 1, .times = 2});
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) got.push_back(code_of(files.stat(a_)));
  // Call 1 is skipped, calls 2 and 3 use up the two failures, and calls 4 and 5 pass because the
  // fault is spent.
  EXPECT_EQ(got, (std::vector<int>{0, EIO, EIO, 0, 0}));
  // Calls let through and calls refused both count, hence 2 + 3 = 5.
  EXPECT_EQ(files.calls(FileOp::stat), 5);

  files.clear_rules();
  // The earlier fault was for a_ only, so the failure on d_ below can come only from this new
  // rule.
  files.fail(FileOp::stat, any_path(), ENOMEM);
  EXPECT_EQ(code_of(files.stat(d_)), ENOMEM);
}

TEST_F(FaultTest, DescriptorCallsAreMatchedByTheOpeningPath) {
  FaultInjectingFiles files(real_);
  files.fail(FileOp::fsync, path_ends_with("/d/staged.tmp"), EIO);
  auto dir = files.open(d_, {.directory = true});
  auto staged = files.open_at(dir->get(), "staged.tmp", {.access = Access::write, .create = Create::exclusive});
  ASSERT_TRUE(staged);
  EXPECT_EQ(files.path_of(staged->get()), d_ + "/staged.tmp");
  // The copy has another descriptor number but takes over the recorded path, so the fsync fault
  // meets it too.
  auto copy = files.duplicate(staged->get());
  EXPECT_EQ(code_of(files.fsync(staged->get())), EIO);
  EXPECT_EQ(code_of(files.fsync(copy->get())), EIO);
  // The folder's own path does not end in "/d/staged.tmp", so flushing it succeeds.
  EXPECT_EQ(code_of(files.fsync(dir->get())), 0);
}

TEST_F(FaultTest, AFailedCloseStillReleasesTheDescriptor) {
  FaultInjectingFiles files(real_);
  files.fail(FileOp::close, a_, EIO);
  auto fd = files.open(a_, {});
  // Read before the move, because afterwards fd no longer owns the descriptor.
  const int raw = fd->get();
  EXPECT_EQ(code_of(files.close(std::move(*fd))), EIO);
  // Nothing is opened between the close and this check, so the number cannot have been reused and
  // -1 means it is closed.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
  // The system hands out freed numbers again; a path left behind would describe some later,
  // unrelated file.
  EXPECT_EQ(files.path_of(raw), "");
}

TEST_F(FaultTest, HooksRunBeforeTheCallAndMayUseTheFiles) {
  FaultInjectingFiles files(real_);
  // Another program rewrites the file between our check and our read.
  files.before(FileOp::pread, path_is(a_), [&](const std::string& path) {
    // Calls back into the same double from inside its hook, which would hang if the hook ran under
    // the lock. The hook makes open and write calls, not pread, so it does not set itself off
    // again.
    auto fd = files.open(path, {.access = Access::write, .truncate = true});
    ASSERT_TRUE(files.write_all(fd->get(), bytes("changed")));
  });
  auto fd = files.open(a_, {});
  // Longer than either content, so the count tells them apart: 3 bytes for "abc", 7 for "changed".
  // The read must return 7 although the file was opened while it held "abc".
  std::string buffer(16, '\0');
  auto n = files.pread(fd->get(), std::as_writable_bytes(std::span(buffer)), 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(buffer.substr(0, *n), "changed");

  // A hook runs even when the call then fails.
  int ran = 0;
  files.before(FileOp::unlink, path_is(a_), [&](const std::string&) { ++ran; });
  files.fail(FileOp::unlink, a_, EBUSY);
  EXPECT_EQ(code_of(files.unlink(a_)), EBUSY);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(exists(a_));
}

// The interleaving a save must survive: another program puts its version
// at the name after the last check, just before the swap.
TEST_F(FaultTest, AnExchangeIsMatchedByEitherNameAndItsHooksRunFirst) {
  FaultInjectingFiles files(real_);
  const std::string staged = d_ + "/staged";
  {
    // Made through real_, so the double's log holds only the calls being tested.
    auto fd = real_.open(staged, {.access = Access::write, .create = Create::exclusive});
    ASSERT_TRUE(real_.write_all(fd->get(), bytes("new")));
  }
  // a_ is the second name in the exchange below, so this hook shows matching by the target. It
  // rewrites the file in place, and the swap then moves that rewritten file to the staged name.
  files.before(FileOp::exchange, path_is(a_), [&](const std::string&) {
    auto fd = real_.open(a_, {.access = Access::write, .truncate = true});
    ASSERT_TRUE(real_.write_all(fd->get(), bytes("theirs")));
  });
  auto dir = files.open(d_, {.directory = true});
  ASSERT_TRUE(files.exchange_at(dir->get(), "staged", kCurrentFolder, a_));
  // Counted under the first name, with "staged" joined to the folder's path.
  EXPECT_EQ(files.calls(FileOp::exchange, path_is(staged)), 1);
  const std::vector<FileCall> log = files.log();
  // The hook wrote through real_ and added no entries, so the exchange is the last one.
  EXPECT_EQ(log.back().path, staged);
  EXPECT_EQ(log.back().second_path, a_);
  // Before the swap a_ held "theirs" and staged held "new"; afterwards a_ holds "new" and staged
  // holds "theirs", so the other program's version is not lost.
  auto held = real_.open(staged, {});
  std::string buffer(16, '\0');
  auto n = real_.pread(held->get(), std::as_writable_bytes(std::span(buffer)), 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(buffer.substr(0, *n), "theirs");

  // Refused by either name, nothing swapped.
  files.clear_rules();
  files.fail(FileOp::exchange, path_is(a_), EINVAL);
  EXPECT_EQ(code_of(files.exchange_at(kCurrentFolder, staged, kCurrentFolder, a_)), EINVAL);
  files.clear_rules();
  files.fail(FileOp::exchange, path_is(staged), EOPNOTSUPP);
  EXPECT_EQ(code_of(files.exchange_at(kCurrentFolder, staged, kCurrentFolder, a_)), EOPNOTSUPP);
  // a_ holds "new", 3 bytes, and staged holds "theirs", 6 bytes, so a size of 3 shows that the
  // last refusal swapped nothing.
  EXPECT_EQ(real_.stat(a_)->size, 3u);
}

// Stats as a file system without birth times or fine times gives them,
// over this machine's own file system.
TEST_F(FaultTest, StatsCanAnswerAsAFileSystemWithoutBirthOrFineTimes) {
  // Leaves the access time alone and gives the modification time a nonzero fraction, so cutting it
  // to the second is visible on a file system that keeps nanoseconds.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, a_.c_str(), times, 0), 0);
  // A missing time counts as not whole, so an absent value cannot pass the check.
  const auto whole = [](const std::optional<FileTime>& time) {
    return time && time->time_since_epoch() % std::chrono::seconds(1) == std::chrono::nanoseconds(0);
  };
  FaultInjectingFiles files(real_);
  // fine_times keeps its default of true, so the modification time must still equal the real one
  // exactly.
  files.set_stat_facilities({.birth_times = false});
  auto fd = files.open(a_, {});
  ASSERT_TRUE(fd);
  for (const OsResult<FileStat>& stat : {files.stat(a_), files.fstat(fd->get())}) {
    ASSERT_TRUE(stat);
    EXPECT_FALSE(stat->created);
    EXPECT_EQ(stat->modified, real_.stat(a_)->modified);
  }
  // The facilities are no rule: clearing the rules keeps them.
  files.clear_rules();
  EXPECT_FALSE(files.stat(a_)->created);

  // Replaces both settings: birth_times is back to true here because it is not named.
  files.set_stat_facilities({.fine_times = false});
  for (const OsResult<FileStat>& stat : {files.lstat(a_), files.fstat(fd->get())}) {
    ASSERT_TRUE(stat);
    // The fraction of 123,456,789 nanoseconds is dropped and the second stays the same.
    EXPECT_EQ(stat->modified, FileTime(std::chrono::seconds(1'700'000'000)));
    EXPECT_TRUE(whole(stat->changed));
    // Whether a birth time exists depends on the machine's file system, so the real stat decides
    // what to expect.
    EXPECT_EQ(stat->created.has_value(), real_.stat(a_)->created.has_value());
    if (stat->created) {
      EXPECT_TRUE(whole(stat->created));
    }
  }
  EXPECT_EQ(files.stat(d_)->type, FileType::directory);
}

TEST_F(FaultTest, CallsAreCountedAndLoggedInOrder) {
  FaultInjectingFiles files(real_);
  ASSERT_TRUE(files.stat(a_));
  ASSERT_TRUE(files.link(a_, d_ + "/b"));
  ASSERT_TRUE(files.rename(d_ + "/b", d_ + "/c", Replace::refuse));
  EXPECT_EQ(files.calls(FileOp::stat), 1);
  // Matched by its target, since the source ends in "/b".
  EXPECT_EQ(files.calls(FileOp::rename, path_ends_with("/c")), 1);
  EXPECT_EQ(files.calls(FileOp::open), 0);
  const std::vector<FileCall> log = files.log();
  // Each path form makes one *_at call, so the entries are stat, link and rename at indexes 0, 1
  // and 2.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].op, FileOp::link);
  EXPECT_EQ(log[1].path, a_);
  EXPECT_EQ(log[1].second_path, d_ + "/b");
}

}  // namespace
}  // namespace orlix::platform
