/*
 * These tests drive a whole save through the fixture's messages (open, ready, begin, chunk,
 * commit) in a real folder, then read that folder to see what is left. Failures and rival programs
 * are played by faults and hooks set on the file calls, so they strike at a chosen call rather
 * than by timing. ReadyToCommit does everything up to the commit, so rules added after it is built
 * meet the commit first. The assertions compare whole contents: the worksheet, the recovery copies
 * in name order, and whatever still lies beside the worksheet.
 */
#include "core/files/staged_save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/files/files_test_support.hpp"

namespace orlix::files {
namespace {

using test::exists;
using test::FilesFixture;
using test::Json;
using test::list_names;
using test::other_program_during_the_check;
using test::read_file;
using test::replace_by_rename;
using test::revision_of;
using test::rewrite_in_place_keeping_times;
using test::write_file;

// Neither the length nor any byte of this content matches the new one, so a worksheet that is cut
// short or mixed from both equals neither string and fails the comparisons.
const std::string kOld = "the old worksheet, as the page read it";
const std::string kNew(70'000, 'N');

// A worksheet opened, the page ready, a save begun and filled; only the
// commit is left.
struct ReadyToCommit : FilesFixture {
  // Two tokens are in play: this one names the open worksheet and is used to begin a save, while
  // the write token names one save, is what chunk and commit take, and is part of the staged
  // file's name.
  std::string token;
  std::string write_token;
  std::string sheet = dir / "sheet.orlix";
  std::string recovery = dir / ".orlix-recovery";

  // `stats`: what the file system's stats carry, from the opening on.
  explicit ReadyToCommit(platform::StatFacilities stats = {}) {
    // This must come before the opening, because the opening records what the stats say and later
    // checks compare against that record.
    files.set_stat_facilities(stats);
    token = open("sheet.orlix", kOld);
    // The constructor uses EXPECT because the ASSERT macros return from the function they stand
    // in, which a constructor does not allow.
    EXPECT_TRUE(send(R"({"action":"ready"})"));
    auto started = begin(token, revision_of(kOld), kNew.size());
    EXPECT_TRUE(started);
    write_token = (*started)["writeToken"];
    // One chunk at offset 0 carries all 70,000 bytes announced to begin, so the save is complete
    // and can be committed.
    EXPECT_TRUE(chunk(write_token, 0, kNew));
  }

  // Callers compare the result oldest first, which holds as long as list_names returns names in
  // sorted order. It is also called after the recovery folder could not be created, so a folder
  // that does not exist has to list as empty.
  std::vector<std::string> recovery_copies() {
    std::vector<std::string> out;
    for (const std::string& name : list_names(recovery)) {
      if (name.ends_with(".bak")) out.push_back(name);
    }
    return out;
  }
};

// A first, undisturbed commit records its file calls. The test then repeats the commit once for
// each recorded call, in a new fixture, and makes just that call fail.
TEST(CommitFaults, EveryStepLeavesAWholeWorksheet) {
  std::vector<platform::FileCall> steps;
  {
    ReadyToCommit probe;
    // The log already holds the calls of the opening, the begin and the chunk; remembering its
    // length lets the commit's own calls be cut out of it.
    const std::size_t before = probe.files.log().size();
    auto saved = probe.commit(probe.write_token);
    ASSERT_TRUE(saved) << saved.error().message;
    const auto log = probe.files.log();
    steps.assign(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
  }
  // With a log that was empty or nearly so, the loop below would pass without testing much.
  ASSERT_GT(steps.size(), 40u);

  std::map<platform::FileOp, int> seen;
  int failed_commits = 0;
  for (const platform::FileCall& step : steps) {
    // The number of earlier calls of the same operation picks out the call to fail. If the log
    // reads open, fsync, open, the third step gets skip 1, so the first open passes and the second
    // one fails.
    const int skip = seen[step.op]++;
    ReadyToCommit run;
    // The call is found by its position and not by its path. Because the fault strikes once, the
    // cleanup that follows it can still do its work.
    run.files.add_fault({.op = step.op, .match = platform::any_path(), .error_number = EIO, .skip = skip, .times = 1});
    auto answer = run.commit(run.write_token);
    const std::string what = std::string(platform::to_string(step.op)) + " #" + std::to_string(skip) + " " + step.path;

    const std::string on_disk = read_file(run.sheet);
    ASSERT_TRUE(on_disk == kOld || on_disk == kNew) << what;
    const auto copies = run.recovery_copies();
    // A commit may succeed although one of its calls failed, but then the new content must be in
    // place.
    if (answer) {
      EXPECT_EQ(on_disk, kNew) << what;
    } else {
      ++failed_commits;
      EXPECT_EQ(answer.error().code == "io" || answer.error().code == "conflict", true) << what;
    }
    // This looks at the disk and not at the answer, since a call that fails after the swap can
    // give an error while the new content already stands at the name.
    if (on_disk == kNew) {
      // Replaced: the old content must be kept in a recovery copy.
      ASSERT_EQ(copies.size(), 1u) << what;
      EXPECT_EQ(read_file(run.recovery + "/" + copies[0]), kOld) << what;
    }
    // A failed unlink can leave behind the very temporary it was meant to remove, so those runs
    // are exempt from the two checks for leftovers.
    if (step.op != platform::FileOp::unlink) {
      for (const std::string& name : list_names(run.dir.path())) {
        EXPECT_FALSE(name.starts_with(".orlix-save-")) << what << " left " << name;
      }
      for (const std::string& name : list_names(run.recovery)) {
        EXPECT_FALSE(name.ends_with(".tmp")) << what << " left " << name;
      }
    }
    // Whatever happened, the save is over.
    EXPECT_EQ(run.commit(run.write_token).error().code, "file_closed") << what;
  }
  // Without this, faults that no longer reached the commit would go unnoticed: each run would
  // simply succeed and the error branch would never be tested.
  EXPECT_GT(failed_commits, 20);
}

TEST(CommitFaults, ReplaceFailureKeepsWorksheetAndRecoveryCopy) {
  ReadyToCommit run;
  // EIO is a real failure of the swap and ends the commit. EINVAL, EOPNOTSUPP and ENOSYS, used
  // further down, mean that no swap is available and send the commit to plain renames instead.
  run.files.fail(platform::FileOp::exchange, platform::path_ends_with("/sheet.orlix"), EIO);
  auto answer = run.commit(run.write_token);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), file_error(kIo, kCannotReplaceWorksheet));
  EXPECT_EQ(read_file(run.sheet), kOld);
  ASSERT_EQ(run.recovery_copies().size(), 1u);
  EXPECT_EQ(read_file(run.recovery + "/" + run.recovery_copies()[0]), kOld);
}

TEST(CommitFaults, SentencesOfTheRecoverySteps) {
  struct Case {
    platform::FileOp op;
    std::string match;
    int error_number;
    std::string_view message;
  };
  // The match strings choose the file: ".orlix-recovery/." with its final dot hits the hidden
  // temporaries inside the folder and not the finished copies, whose names start with a hex digit,
  // while ".bak" hits the rename that gives a copy its final name.
  const Case cases[] = {
      {platform::FileOp::fsync, ".orlix-save-", EIO, kCannotFinishSave},
      {platform::FileOp::mkdir, ".orlix-recovery", ENOSPC, kCannotCreateRecoveryFolder},
      {platform::FileOp::stat, ".orlix-recovery", EACCES, kCannotInspectRecoveryFolder},
      {platform::FileOp::open, ".orlix-recovery/.", ENOSPC, kCannotCreateRecoveryCopy},
      {platform::FileOp::write, ".orlix-recovery/.", ENOSPC, kCannotWriteRecoveryCopy},
      {platform::FileOp::fsync, ".orlix-recovery/.", EIO, kCannotFinishRecoveryCopy},
      {platform::FileOp::rename, ".bak", EIO, kCannotFinishRecoveryCopy},
  };
  for (const Case& c : cases) {
    ReadyToCommit run;
    run.files.fail(c.op, platform::path_contains(c.match), c.error_number);
    auto answer = run.commit(run.write_token);
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error(), file_error(kIo, c.message));
    EXPECT_EQ(read_file(run.sheet), kOld) << c.message;
    // Each of these steps comes before a copy has its final name, so even the failed rename in the
    // last case leaves no finished copy.
    EXPECT_TRUE(run.recovery_copies().empty()) << c.message;
  }
}

TEST(Conflicts, ChangeBeforeBeginTouchesNothing) {
  FilesFixture f;
  const std::string t = f.open("sheet.orlix", kOld);
  ASSERT_TRUE(f.send(R"({"action":"ready"})"));
  write_file(f.dir / "sheet.orlix", "another program wrote this");
  auto started = f.begin(t, revision_of(kOld), 3);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), file_error(kConflict, kConflictMessage));
  // The refusal comes before anything is created, so there is neither a staged file nor a recovery
  // folder.
  EXPECT_EQ(list_names(f.dir.path()), std::vector<std::string>{"sheet.orlix"});
}

TEST(Conflicts, ChangeBeforeCommitTouchesNothing) {
  ReadyToCommit run;
  write_file(run.sheet, "another program");
  auto answer = run.commit(run.write_token);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), file_error(kConflict, kConflictMessage));
  EXPECT_EQ(read_file(run.sheet), "another program");
  // The staged file did exist before this commit, so the single name shows that the conflict
  // removed it, and that it was found before the recovery folder was made.
  EXPECT_EQ(list_names(run.dir.path()), std::vector<std::string>{"sheet.orlix"});
}

TEST(Conflicts, SameSizeAndTimesButOtherBytes) {
  ReadyToCommit run;
  struct stat before {};
  ASSERT_EQ(::stat(run.sheet.c_str(), &before), 0);
  std::string other = kOld;
  // Changing one letter keeps the length, so the size cannot give the change away.
  other[0] = 'T';
  // Rewritten in place, then the write time put back: only the content tells.
  const int fd = ::open(run.sheet.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, other.data(), 1, 0), 1);
  ::close(fd);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, run.sheet.c_str(), times, 0), 0);
  auto answer = run.commit(run.write_token);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, "conflict");
  EXPECT_EQ(read_file(run.sheet), other);
  EXPECT_TRUE(run.recovery_copies().empty());
}

// The first part changes one byte inside the staged file, which its hash reveals. The second puts
// another file with the same bytes at the name, which a hash of the content cannot reveal.
TEST(Conflicts, StagedFileAlteredOrReplaced) {
  {
    ReadyToCommit run;
    const std::string staged = run.dir / (".orlix-save-" + run.write_token + ".tmp");
    const int fd = ::open(staged.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "X", 1, 5), 1);
    ::close(fd);
    EXPECT_EQ(run.commit(run.write_token).error().code, "conflict");
    EXPECT_EQ(read_file(run.sheet), kOld);
  }
  {
    ReadyToCommit run;
    const std::string staged = run.dir / (".orlix-save-" + run.write_token + ".tmp");
    ::unlink(staged.c_str());
    write_file(staged, kNew);
    EXPECT_EQ(run.commit(run.write_token).error().code, "conflict");
    EXPECT_EQ(read_file(run.sheet), kOld);
  }
}

void rewrite_in_place(const std::string& path, std::string_view content) { write_file(path, content); }

// Runs `write` on the worksheet's path just before the commit's nth swap or
// rename that names it: after every check, before the replacement.
void other_program_before(ReadyToCommit& run, int nth, std::function<void(const std::string&)> write) {
  // Both hooks share one counter, so swaps and renames are numbered together. With a working swap,
  // 1 is the swap and 2 the swap back. Where the swap is refused, the refused try is still 1, the
  // move aside is 2 and the rename into the emptied name is 3. The pointer keeps the counter alive
  // after this function returns.
  auto seen = std::make_shared<int>(0);
  for (const platform::FileOp op : {platform::FileOp::exchange, platform::FileOp::rename}) {
    run.files.before(op, platform::path_ends_with("/sheet.orlix"), [&run, seen, nth, write](const std::string&) {
      // The equality makes the write happen once. Each call of other_program_before has its own
      // counter, so a case can add writers at 1 and at 2 without either shifting the other.
      if (++*seen == nth) write(run.sheet);
    });
  }
}

std::vector<std::string> contents_of(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) out.push_back(read_file(folder + "/" + name));
  return out;
}

TEST(OtherWriters, AVersionPutInPlaceDuringTheCommitIsNeverLost) {
  using platform::FileOp;
  const std::string kTheirs = "another program's version";
  // This has the length of the old content and differs in its first byte only; new_same_size does
  // the same for the new content. They serve the cases where size and times tell nothing.
  std::string same_size = kOld;
  same_size[0] = 'T';
  std::string new_same_size = kNew;
  new_same_size[0] = 'T';
  auto theirs = [&](const std::string& path) { replace_by_rename(path, kTheirs); };
  const platform::StatFacilities no_birth_times{.birth_times = false};
  struct Case {
    std::string_view what;
    std::function<void(ReadyToCommit&)> arrange;
    bool saved;
    std::string want_sheet;
    std::vector<std::string> want_copies;  // contents, oldest first
    bool left_beside = false;              // theirs kept under the staged name
    // These go to the constructor of ReadyToCommit, so they already hold at the opening, whereas
    // `arrange` runs only once the save is filled.
    platform::StatFacilities stats = {};
  };
  const Case cases[] = {
      {"renamed over before the swap",
       [&](ReadyToCommit& r) { other_program_before(r, 1, theirs); },
       false,
       kTheirs,
       {kOld}},
      {"rewritten in place before the swap",
       [&](ReadyToCommit& r) {
         other_program_before(r, 1, [&](const std::string& p) { rewrite_in_place(p, kTheirs); });
       },
       false,
       kTheirs,
       {kOld}},
      {"rewritten in place with the same size and times",
       [&](ReadyToCommit& r) {
         other_program_before(r, 1, [&](const std::string& p) { rewrite_in_place_keeping_times(p, same_size); });
       },
       false,
       same_size,
       {kOld}},
      {"a third version arrives between the swap and the swap back",
       [&](ReadyToCommit& r) {
         // The first swap brings out their version, so the commit swaps back. By then "third" has
         // replaced the staged file at the name, so the swap back restores theirs and brings out
         // "third", which becomes the second recovery copy.
         other_program_before(r, 1, theirs);
         other_program_before(r, 2, [](const std::string& p) { replace_by_rename(p, "third"); });
       },
       false,
       kTheirs,
       {kOld, "third"}},
      // The staged file stands at the name between the two swaps: what is
      // written into it there is another program's version.
      {"written in place at the name between the two swaps",
       [&](ReadyToCommit& r) {
         other_program_before(r, 1, theirs);
         other_program_before(r, 2, [](const std::string& p) { rewrite_in_place(p, "third"); });
       },
       false,
       kTheirs,
       {kOld, "third"}},
      {"written in place at the name between the two swaps, same size and times",
       [&](ReadyToCommit& r) {
         other_program_before(r, 1, theirs);
         // The bytes brought out by the swap back have the staged file's size and times, so only
         // comparing the content shows that they are not ours and must be kept.
         other_program_before(r, 2,
                              [&](const std::string& p) { rewrite_in_place_keeping_times(p, new_same_size); });
       },
       false,
       kTheirs,
       {kOld, new_same_size}},
      // Whole seconds: the write during the check leaves even the
      // status-change time as it was; only the content tells.
      {"written in place at the name during the check, same size and times, whole-second times",
       [&](ReadyToCommit& r) {
         other_program_before(r, 1, theirs);
         other_program_during_the_check(r.files, r.sheet, platform::path_contains("/.orlix-save-"),
                                        [&](const std::string& p) {
                                          rewrite_in_place_keeping_times(p, new_same_size);
                                        });
       },
       false,
       kTheirs,
       {kOld, new_same_size},
       false,
       {.fine_times = false}},
      {"the swap back fails",
       [&](ReadyToCommit& r) {
         other_program_before(r, 1, theirs);
         // Skipping one lets the first swap through and fails the swap back. The new content
         // therefore stays at the name and their version becomes a recovery copy, yet the answer
         // is still a conflict.
         r.files.add_fault(
             {.op = FileOp::exchange, .match = platform::any_path(), .error_number = EIO, .skip = 1});
       },
       false,
       kNew,
       {kOld, kTheirs}},
      {"the swap back fails and no copy can be made",
       [&](ReadyToCommit& r) {
         other_program_before(r, 1, theirs);
         r.files.add_fault(
             {.op = FileOp::exchange, .match = platform::any_path(), .error_number = EIO, .skip = 1});
         // The first rename to a ".bak" name makes the copy of the old content and passes; the
         // second would have made the copy of their version. With that refused, their version
         // stays under the staged name, the last place that holds it.
         r.files.add_fault(
             {.op = FileOp::rename, .match = platform::path_ends_with(".bak"), .error_number = EIO, .skip = 1});
       },
       false,
       kNew,
       {kOld},
       true},
      {"no swap here: renamed over before the move aside",
       [&](ReadyToCommit& r) {
         r.files.fail(FileOp::exchange, platform::any_path(), EINVAL);
         other_program_before(r, 2, theirs);
       },
       false,
       kTheirs,
       {kOld}},
      {"no swap here: rewritten in place before the move aside",
       [&](ReadyToCommit& r) {
         r.files.fail(FileOp::exchange, platform::any_path(), EOPNOTSUPP);
         other_program_before(r, 2, [&](const std::string& p) { rewrite_in_place(p, kTheirs); });
       },
       false,
       kTheirs,
       {kOld}},
      {"no swap here: the emptied name taken",
       [&](ReadyToCommit& r) {
         r.files.fail(FileOp::exchange, platform::any_path(), ENOSYS);
         // The third call is the rename into the name that the move aside has just emptied. A file
         // that appears there in between must not be overwritten.
         other_program_before(r, 3, theirs);
       },
       false,
       kTheirs,
       {kOld}},
      {"no swap here, nobody else writing",
       [&](ReadyToCommit& r) { r.files.fail(FileOp::exchange, platform::any_path(), EINVAL); },
       true,
       kNew,
       {kOld}},
      {"no rename flags at all, nobody else writing",
       [&](ReadyToCommit& r) {
         r.files.fail(FileOp::exchange, platform::any_path(), EINVAL);
         // This refuses just the first rename that names the worksheet. The commit has to go on
         // with the ones after it and still save.
         r.files.add_fault({.op = FileOp::rename,
                            .match = platform::path_ends_with("/sheet.orlix"),
                            .error_number = EINVAL,
                            .times = 1});
       },
       true,
       kNew,
       {kOld}},
      // Where the file system keeps no birth time, the status-change time
      // stands in for it, and our own swap or move aside moves it.
      {"no birth times, nobody else writing", [](ReadyToCommit&) {}, true, kNew, {kOld}, false, no_birth_times},
      {"no birth times, no swap here, nobody else writing",
       [&](ReadyToCommit& r) { r.files.fail(FileOp::exchange, platform::any_path(), EINVAL); },
       true,
       kNew,
       {kOld},
       false,
       no_birth_times},
      {"no birth times, no rename flags at all, nobody else writing",
       [&](ReadyToCommit& r) {
         r.files.fail(FileOp::exchange, platform::any_path(), EINVAL);
         r.files.add_fault({.op = FileOp::rename,
                            .match = platform::path_ends_with("/sheet.orlix"),
                            .error_number = EINVAL,
                            .times = 1});
       },
       true,
       kNew,
       {kOld},
       false,
       no_birth_times},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadyToCommit run(c.stats);
    // Hooks and faults are set on a save that is already filled, so their counts begin with the
    // commit.
    c.arrange(run);
    auto answer = run.commit(run.write_token);
    if (c.saved) {
      ASSERT_TRUE(answer) << answer.error().message;
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), file_error(kConflict, kConflictMessage));
    }
    EXPECT_EQ(read_file(run.sheet), c.want_sheet);
    EXPECT_EQ(contents_of(run.recovery, run.recovery_copies()), c.want_copies);
    // Everything other than the worksheet and the recovery folder is collected by content, so a
    // forgotten staged file fails the case whatever its name is.
    std::vector<std::string> beside;
    for (const std::string& name : list_names(run.dir.path())) {
      if (name != "sheet.orlix" && name != ".orlix-recovery") beside.push_back(read_file(run.dir / name));
    }
    EXPECT_EQ(beside, c.left_beside ? std::vector<std::string>{kTheirs} : std::vector<std::string>{});
    // Faults and hooks left over from the case would otherwise strike the follow-up save.
    run.files.clear_rules();
    // The record still describes the old file: the page must open it again.
    if (!c.saved) {
      EXPECT_EQ(run.save(run.token, revision_of(kOld), "again").error().code, "conflict");
    } else {
      // The same token works without opening again, because a successful commit records the new
      // file; the expected revision is now that of the new content.
      auto again = run.save(run.token, revision_of(kNew), "again");
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_EQ(read_file(run.sheet), "again");
    }
  }
}

TEST(RecoveryFolder, MustBeAPlainFolder) {
  {
    ReadyToCommit run;
    write_file(run.recovery, "a file");
    EXPECT_EQ(run.commit(run.write_token).error(), file_error(kUnsafePath, kUnsafePathMessage));
    EXPECT_EQ(read_file(run.sheet), kOld);
  }
  {
    ReadyToCommit run;
    ::mkdir((run.dir / "elsewhere").c_str(), 0700);
    ::symlink((run.dir / "elsewhere").c_str(), run.recovery.c_str());
    EXPECT_EQ(run.commit(run.write_token).error(), file_error(kUnsafePath, kUnsafePathMessage));
    // The link leads to a real, usable folder, so an empty listing shows that nothing was written
    // through it.
    EXPECT_TRUE(list_names(run.dir / "elsewhere").empty());
    EXPECT_EQ(read_file(run.sheet), kOld);
  }
}

TEST(RecoveryFolder, TenNewestCopiesPerWorksheetAreKept) {
  FilesFixture f;
  const std::string t = f.open("sheet.orlix", "v0");
  ASSERT_TRUE(f.send(R"({"action":"ready"})"));
  const std::string recovery = f.dir / ".orlix-recovery";
  ::mkdir(recovery.c_str(), 0700);
  const std::string other_hash = recovery_name_hash("/x/other.orlix");
  // Twelve copies of another worksheet are more than the limit of ten, so pruning that ignored the
  // hash would remove some of them.
  for (int i = 0; i < 12; ++i) write_file(recovery + "/" + other_hash + "." + std::to_string(i) + ".bak", "o");

  std::string revision = revision_of("v0");
  for (int i = 1; i <= 12; ++i) {
    const std::string content = "v" + std::to_string(i);
    auto saved = f.save(t, revision, content);
    ASSERT_TRUE(saved) << saved.error().message;
    // Each save must name the revision the one before it left, or it would end in a conflict.
    revision = (*saved)["revision"];
  }
  const std::string hash = recovery_name_hash(f.dir / "sheet.orlix");
  // The hash covers the file name alone and not the folder, so it equals the hash of the bare
  // name.
  EXPECT_EQ(hash, revision_of("sheet.orlix"));
  std::vector<std::string> mine;
  int others = 0;
  for (const std::string& name : list_names(recovery)) {
    if (name.starts_with(hash + ".")) mine.push_back(name);
    if (name.starts_with(other_hash + ".")) ++others;
  }
  ASSERT_EQ(mine.size(), kRecoveryCopiesKept);
  EXPECT_EQ(others, 12);
  // Names sort by age; the newest copy holds the content before the last save.
  for (std::size_t i = 0; i < mine.size(); ++i) {
    // That is 64 digits of hash, a dot, 32 digits of time and ".bak", 101 characters in all.
    EXPECT_EQ(mine[i].size(), 64u + 1 + 32 + 4);
    // Twelve saves copy v0 to v11, each the content just before that save. Keeping ten drops v0
    // and v1, so index 0 holds v2 and index 9 holds v11.
    EXPECT_EQ(read_file(recovery + "/" + mine[i]), "v" + std::to_string(i + 2)) << mine[i];
  }
  struct stat st {};
  ASSERT_EQ(::stat((recovery + "/" + mine.back()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RecoveryFolder, TheCopyOfThisSaveSurvivesAClockThatSteppedBack) {
  FilesFixture f;
  const std::string t = f.open("sheet.orlix", "v0");
  ASSERT_TRUE(f.send(R"({"action":"ready"})"));
  std::string revision = revision_of("v0");
  auto save = [&](const std::string& content) {
    auto saved = f.save(t, revision, content);
    ASSERT_TRUE(saved) << saved.error().message;
    revision = (*saved)["revision"];
  };
  for (int i = 1; i <= 10; ++i) save("v" + std::to_string(i));
  // Ten copies, of v0 to v9. The wall clock now steps back an hour, so the
  // next copy's name sorts before all of them.
  f.clock_ns -= base::Uint128{3600} * 1'000'000'000;
  // This save copies v10, the content it replaces. Pruning by name order alone would remove that
  // copy at once, as its name now sorts first.
  save("v11");

  const std::string recovery = f.dir / ".orlix-recovery";
  std::vector<std::string> held;
  for (const std::string& name : list_names(recovery)) held.push_back(read_file(recovery + "/" + name));
  // The listing is not filtered, so the count also shows that no temporary was left in the folder.
  ASSERT_EQ(held.size(), kRecoveryCopiesKept);
  // The copy of v10, just made and sorted first, is kept; v0, the oldest
  // of the others, went in its place.
  EXPECT_EQ(held.front(), "v10");
  // Sorting by content makes the comparison independent of the names; as text, "v10" comes between
  // "v1" and "v2".
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{"v1", "v10", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"}));
}

TEST(StagedFiles, CreatedPrivateAndTakeTheWorksheetsMode) {
  FilesFixture f;
  const std::string t = f.open("sheet.orlix", "v0");
  // This gives the worksheet a mode that differs from the staged file's 0600, so the check after
  // the commit can tell which one survived.
  ASSERT_EQ(::chmod((f.dir / "sheet.orlix").c_str(), 0644), 0);
  ASSERT_TRUE(f.send(R"({"action":"ready"})"));
  auto started = f.begin(t, revision_of("v0"), 2);
  ASSERT_TRUE(started);
  // chmod changed the status-change time; where no birth time is kept that is the recorded one.
  const std::string staged = f.dir / (".orlix-save-" + (*started)["writeToken"].get<std::string>() + ".tmp");
  struct stat st {};
  ASSERT_EQ(::stat(staged.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(f.chunk((*started)["writeToken"], 0, "v1"));
  ASSERT_TRUE(f.commit((*started)["writeToken"]));
  ASSERT_EQ(::stat((f.dir / "sheet.orlix").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(read_file(f.dir / "sheet.orlix"), "v1");
}

TEST(StagedFiles, AWorksheetWithALongNameSavesAndReadsBack) {
  FilesFixture f;
  // 244 letters and the six of ".orlix" make 250 bytes, near the 255 that common file systems
  // allow. Staged files and recovery copies are named from the token and the hash, so their names
  // do not grow with this one; a suffix added to it could exceed the limit.
  const std::string name = std::string(250 - 6, 'n') + ".orlix";
  const std::string t = f.open(name, "v0");
  ASSERT_TRUE(f.send(R"({"action":"ready"})"));
  auto saved = f.save(t, revision_of("v0"), "v1");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(read_file(f.dir / name), "v1");
  auto read = f.read(t, 0, 2);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ((*read)["base64"], base::base64_encode("v1"));
  // A second save shows that the record made after the first commit also works for a long name.
  ASSERT_TRUE(f.save(t, revision_of("v1"), "v2"));
  EXPECT_EQ(read_file(f.dir / name), "v2");
  EXPECT_EQ(list_names(f.dir.path()), (std::vector<std::string>{".orlix-recovery", name}));
}

TEST(StagedFiles, FolderSwappedForAnotherIsAConflict) {
  // The worksheet's folder is moved away and another put in its place,
  // holding the very same worksheet.
  FilesFixture f;
  const std::string work = f.dir / "w";
  ::mkdir(work.c_str(), 0700);
  write_file(work + "/s.orlix", kOld);
  const std::string t = f.open("w/s.orlix", kOld);
  ASSERT_TRUE(f.send(R"({"action":"ready"})"));
  auto started = f.begin(t, revision_of(kOld), 1);
  ASSERT_TRUE(started);
  ASSERT_TRUE(f.chunk((*started)["writeToken"], 0, "x"));
  ASSERT_EQ(::rename(work.c_str(), (f.dir / "moved").c_str()), 0);
  ::mkdir(work.c_str(), 0700);
  // Hard links put the very same worksheet, and below it the same staged file, into the new
  // folder. Their content and identity therefore match, and it is the folder itself that differs
  // from the one the save was staged in.
  ASSERT_EQ(::link((f.dir / "moved/s.orlix").c_str(), (work + "/s.orlix").c_str()), 0);
  const std::string staged = ".orlix-save-" + (*started)["writeToken"].get<std::string>() + ".tmp";
  ASSERT_EQ(::link((f.dir / "moved/" + staged).c_str(), (work + "/" + staged).c_str()), 0);
  auto answer = f.commit((*started)["writeToken"]);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, "conflict") << answer.error().message;
  // Both folders still show the old content, so the refused commit replaced the worksheet in
  // neither of them.
  EXPECT_EQ(read_file(work + "/s.orlix"), kOld);
  EXPECT_EQ(read_file(f.dir / "moved/s.orlix"), kOld);
}

}  // namespace
}  // namespace orlix::files
