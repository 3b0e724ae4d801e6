/*
 * Drives worksheet saves, reads and folder creation through a fixture on a real temporary folder,
 * and checks both the answer and what then lies on disk. A test opens the folder for a root id,
 * sends requests with the revision it last saw, and reads the worksheet and the recovery folder
 * directly. The clock stands at 1700000000000000000 until a test moves it and the write sequence
 * counts up from 1, so the names of recovery copies can be foretold. Faults and actions by another
 * program are hooked into the fixture's file layer, and must be set before the write they are to
 * hit.
 */
#include "core/workspace/worksheet_write.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "core/files/staged_save.hpp"
#include "core/workspace/recovery_copies.hpp"
#include "core/workspace/worksheet_read.hpp"
#include "core/workspace/workspace_test_support.hpp"

namespace orlix::workspace {
namespace {

using platform::FileOp;
using test::error;
using test::exists;
using test::expect_answer;
using test::io;
using test::list_names;
using test::make_folder;
using test::names_ending;
using test::other_program_during_the_check;
using test::read_file;
using test::replace_by_rename;
using test::revision_of;
using test::rewrite_in_place_keeping_times;
using test::WorkspaceFixture;
using test::write_file;

// Answers are compared whole with this value, so a conflict with another message fails a test just
// as another code would.
const WorkspaceError kConflictError = error(kConflict, kConflictMessage);

// The recovery folder lies at the top of the opened folder, also for worksheets in subfolders, so
// one path serves all the tests here.
std::string recovery(const WorkspaceFixture& f) { return f.dir / ".orlix-recovery"; }

// Uses lstat, so a link at the path would show its own mode and not its target's. A path that
// can't be inspected gives 0, which fails against the nonzero modes expected here. The mask 07777
// drops the file type and keeps the permission, set-id and sticky bits.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Follows one worksheet from creation to its first replacement. The create is write 1 and leaves
// no recovery folder, since there was nothing to copy; the replace is write 2, which is why the
// copy's name ends in ".2.bak". The later write of an empty worksheet is a create too, so it takes
// no revision.
TEST(WorksheetWriteTest, ANewWorksheetIsCreatedAndThenReplacedWithACopy) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  EXPECT_EQ(expect_answer<SavedResponse>(f.write(root, "w.orlix", "v0")).revision, revision_of("v0"));
  EXPECT_EQ(read_file(f.dir / "w.orlix"), "v0");
  // The umask can be read only by setting it, so it is set to 0 and put back at once. With a umask
  // of 022 the new worksheet would have to be 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(f.dir / "w.orlix"), 0666u & ~mask);
  EXPECT_FALSE(exists(recovery(f)));
  EXPECT_EQ(list_names(f.dir.path()), std::vector<std::string>{"w.orlix"});

  // 0640 is neither the 0600 a staged replacement starts with nor the mode a create gives under
  // the common umask 022, so finding it after the save shows that the old worksheet's mode was
  // carried over.
  ASSERT_EQ(::chmod((f.dir / "w.orlix").c_str(), 0640), 0);
  EXPECT_EQ(expect_answer<SavedResponse>(f.write(root, "w.orlix", "v1", revision_of("v0"))).revision,
            revision_of("v1"));
  EXPECT_EQ(read_file(f.dir / "w.orlix"), "v1");
  EXPECT_EQ(mode_of(f.dir / "w.orlix"), 0640u);
  EXPECT_EQ(mode_of(recovery(f)), 0700u);
  const auto copies = names_ending(recovery(f), ".bak");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0], recovery_key("w.orlix", "w.orlix") + ".1700000000000000000.2.bak");
  EXPECT_EQ(read_file(recovery(f) + "/" + copies[0]), "v0");
  // The copy is 0600 although the worksheet it came from was 0640: a copy doesn't take over the
  // worksheet's mode, and with the 0700 folder it stays readable to the owner alone.
  EXPECT_EQ(mode_of(recovery(f) + "/" + copies[0]), 0600u);
  EXPECT_EQ(list_names(f.dir.path()), (std::vector<std::string>{".orlix-recovery", "w.orlix"}));

  // An empty worksheet is a worksheet; its revision is the digest of nothing.
  EXPECT_EQ(expect_answer<SavedResponse>(f.write(root, "empty.orlix", "")).revision,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(expect_answer<FileResponse>(f.read(root, "empty.orlix")),
            (FileResponse{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}));
}

// A revision must be absent for a new name and equal to the current content's for an existing one.
// The refusals are counted as well: four conflicts use up sequence numbers 1 to 4, the write to
// the unopened root 9 uses none, so the save that succeeds is number 5 and its copy is named
// ".5.bak".
TEST(WorksheetWriteTest, TheRevisionMustMatchWhatIsOnDisk) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  write_file(f.dir / "w.orlix", "v0");
  // The four ways to mismatch: a revision for a name that holds nothing, no revision for an
  // existing worksheet, the revision of other content, and an empty text as revision, which does
  // not pass for the current one.
  EXPECT_EQ(f.write(root, "new.orlix", "x", revision_of("x")).error(), kConflictError);
  EXPECT_EQ(f.write(root, "w.orlix", "x").error(), kConflictError);
  EXPECT_EQ(f.write(root, "w.orlix", "x", revision_of("other")).error(), kConflictError);
  EXPECT_EQ(f.write(root, "w.orlix", "x", "").error(), kConflictError);
  EXPECT_FALSE(exists(f.dir / "new.orlix"));
  EXPECT_EQ(read_file(f.dir / "w.orlix"), "v0");
  EXPECT_FALSE(exists(recovery(f)));
  // Every one of them advanced the sequence; a closed rootId does not.
  EXPECT_EQ(f.write_sequence(), 4u);
  EXPECT_EQ(f.write(9, "w.orlix", "x").error(), error(kFolderClosed, kFolderClosedMessage));
  EXPECT_EQ(f.write_sequence(), 4u);
  ASSERT_TRUE(f.write(root, "w.orlix", "v1", revision_of("v0")));
  EXPECT_EQ(names_ending(recovery(f), ".bak"),
            std::vector<std::string>{recovery_key("w.orlix", "w.orlix") + ".1700000000000000000.5.bak"});
}

// Changed by another program after the recovery copy was written: the
// save stops, the copy stays.
TEST(WorksheetWriteTest, AWorksheetChangedDuringTheSaveIsLeftAloneAndTheCopyStays) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  write_file(f.dir / "w.orlix", "v0");
  // The hook fires as the finished copy of "v0" is about to get its ".bak" name. By then the first
  // revision check has passed, so only the second reading of the worksheet, or the check of what
  // the swap brings out, can notice "theirs".
  f.files.before(FileOp::rename, platform::path_ends_with(".bak"),
                 [&](const std::string&) { write_file(f.dir / "w.orlix", "theirs"); });
  EXPECT_EQ(f.write(root, "w.orlix", "mine", revision_of("v0")).error(), kConflictError);
  EXPECT_EQ(read_file(f.dir / "w.orlix"), "theirs");
  const auto copies = names_ending(recovery(f), ".bak");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(recovery(f) + "/" + copies[0]), "v0");
  EXPECT_EQ(list_names(f.dir.path()), (std::vector<std::string>{".orlix-recovery", "w.orlix"}));
}

// Puts one of each kind of non-worksheet at a name ending in ".orlix", so the name itself is
// acceptable and only the kind decides. The writes carry no revision: these answers must come
// before the revision is looked at, or they would be conflicts.
TEST(WorksheetWriteTest, WhatLiesAtTheNameDecidesBeforeAnythingIsWritten) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  make_folder(f.dir / "folder.orlix");
  write_file(f.dir / "real.orlix", "r");
  ASSERT_EQ(::symlink((f.dir / "real.orlix").c_str(), (f.dir / "link.orlix").c_str()), 0);
  ASSERT_EQ(::mkfifo((f.dir / "pipe.orlix").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = f.dir / "sock.orlix";
  // A socket address holds the path in a small fixed array, so a deep temporary folder could make
  // it too long. The strict less-than also leaves room for the closing zero that the empty
  // initializer put there.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Making a device node usually needs privileges. Where mknod fails, the device cases are left
  // out and the test does not fail.
  const bool device = ::mknod((f.dir / "dev.orlix").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;

  const WorkspaceError not_worksheet = error(kInvalidType, kNotWorksheetFileMessage);
  // A folder and a link get different codes on a write: invalid_type for the folder, unsafe_path
  // for the link. The link's target is a good worksheet, and it must still hold "r" at the end.
  EXPECT_EQ(f.write(root, "folder.orlix", "x").error(), error(kInvalidType, kFolderOrLinkNameMessage));
  EXPECT_EQ(f.write(root, "link.orlix", "x").error(), error(kUnsafePath, kLinkOnPathMessage));
  // Nothing blocks on a FIFO with no writer, and nothing is written to any.
  EXPECT_EQ(f.write(root, "pipe.orlix", "x").error(), not_worksheet);
  EXPECT_EQ(f.read(root, "pipe.orlix").error(), not_worksheet);
  EXPECT_EQ(f.write(root, "sock.orlix", "x").error(), not_worksheet);
  EXPECT_EQ(f.read(root, "sock.orlix").error(), not_worksheet);
  if (device) {
    EXPECT_EQ(f.write(root, "dev.orlix", "x").error(), not_worksheet);
    EXPECT_EQ(f.read(root, "dev.orlix").error(), not_worksheet);
  }
  // Reading a folder gives the message for things that are not worksheet files, while writing to
  // the same name gives the one about folders and links.
  EXPECT_EQ(f.read(root, "folder.orlix").error(), not_worksheet);
  EXPECT_EQ(f.read(root, "link.orlix").error(), error(kUnsafePath, kLinkOnPathMessage));
  // Opening a FIFO for reading waits until a writer comes, so the kind has to be found by
  // inspecting the name. The count covers the reads and the writes above.
  EXPECT_EQ(f.files.calls(FileOp::open, platform::path_contains("pipe.orlix")), 0);
  ::close(sock);
  EXPECT_EQ(read_file(f.dir / "real.orlix"), "r");
  EXPECT_TRUE(names_ending(f.dir.path(), ".tmp").empty());
}

// Empty paths, paths that climb out, wrong extensions and missing parents each have their own
// answer. A write does not create the missing folder "a", and the last line shows that no refused
// request left even a staged file.
TEST(WorksheetWriteTest, PathsAreCheckedBeforeAnythingIsWritten) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  EXPECT_EQ(f.write(root, "", "x").error(), error(kInvalidPath, kBadRelativePathMessage));
  EXPECT_EQ(f.write(root, "../x.orlix", "x").error(), error(kInvalidPath, kBadRelativePathMessage));
  EXPECT_EQ(f.write(root, "notes.txt", "x").error(), error(kInvalidType, kNotWorksheetNameMessage));
  EXPECT_EQ(f.write(root, "a/x.orlix", "x").error(), error(kInvalidPath, kMissingWorksheetFolderMessage));
  EXPECT_EQ(f.read(root, "a.orlix").error(), io(kCannotInspectPath, ENOENT));
  EXPECT_EQ(f.mkdir(root, "").error(), error(kInvalidPath, kBadRelativePathMessage));
  EXPECT_TRUE(list_names(f.dir.path()).empty());
}

TEST(WorksheetWriteTest, TheBase64AndSizeLimits) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  // Sends the Base64 text as given. The fixture's write takes the content itself, so malformed
  // text can't be sent that way.
  auto send = [&](std::string base64) {
    return f.send(
        {.action = WorkspaceAction::write, .root_id = root, .path = "big.orlix", .base64 = std::move(base64)});
  };
  // At the length limit the text is read (and is not canonical here: its
  // last group has leftover bits); one more character is refused unread.
  std::string at_limit(kMaxBase64Characters - 4, 'A');
  // Brings the text to exactly kMaxBase64Characters. In "AB==" the two letters carry 12 bits,
  // 000000 000001, but one decoded byte takes just 8; the last four, 0001, are not zero, so the
  // text is not the canonical form of any byte.
  at_limit += "AB==";
  EXPECT_EQ(send(at_limit).error(), error(kInvalidArchive, kNotBase64Message));
  // One character over the limit is also no multiple of four, so decoding would have answered
  // invalid_archive. The too_large answer shows that the length is tested first.
  EXPECT_EQ(send(std::string(kMaxBase64Characters + 1, 'A')).error(), error(kTooLarge, kTooLargeMessage));
  // In turn: padding one short, leftover bits, a newline within a group, a space, a group with a
  // single letter, padding after a full group, and the URL alphabet in place of "+" and "/".
  for (std::string bad : {"AA=", "AB==", "AAA\n", "AA AA", "A===", "AAAA=", "-_AA"}) {
    EXPECT_EQ(send(bad).error(), error(kInvalidArchive, kNotBase64Message)) << bad;
  }
  EXPECT_FALSE(exists(f.dir / "big.orlix"));

  const std::string largest(kMaxWorksheetBytes, 'w');
  EXPECT_EQ(f.write(root, "big.orlix", largest + "x").error(), error(kTooLarge, kTooLargeMessage));
  EXPECT_FALSE(exists(f.dir / "big.orlix"));
  // The limit is inclusive: kMaxWorksheetBytes bytes are saved and read back, while one byte more
  // was refused just before and left no file.
  ASSERT_TRUE(f.write(root, "big.orlix", largest));
  EXPECT_EQ(read_file(f.dir / "big.orlix").size(), kMaxWorksheetBytes);
  EXPECT_EQ(expect_answer<FileResponse>(f.read(root, "big.orlix")).revision, revision_of(largest));

  // A worksheet grown over the limit on disk can be neither read nor replaced.
  write_file(f.dir / "big.orlix", largest + "x");
  EXPECT_EQ(f.read(root, "big.orlix").error(), error(kTooLarge, kTooLargeMessage));
  // The revision sent is the right one for the oversized content, so the refusal comes from the
  // size and not from a conflict.
  EXPECT_EQ(f.write(root, "big.orlix", "small", revision_of(largest + "x")).error(),
            error(kTooLarge, kTooLargeMessage));
  EXPECT_EQ(read_file(f.dir / "big.orlix").size(), kMaxWorksheetBytes + 1);
}

// Eleven replaces copy v0 to v10, one more than the ten that are kept, so the oldest goes. The
// clock moves 1000 ns before each save to give the copies distinct times. The worksheet lies in
// "sub", yet its copies are looked for in the top recovery folder.
TEST(WorksheetWriteTest, ElevenReplacesKeepTenCopiesInTheTopRecoveryFolder) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  make_folder(f.dir / "sub");
  ASSERT_TRUE(f.write(root, "sub/w.orlix", "v0"));
  for (int i = 1; i <= 11; ++i) {
    *f.clock += 1'000;
    ASSERT_TRUE(f.write(root, "sub/w.orlix", "v" + std::to_string(i), revision_of("v" + std::to_string(i - 1))));
  }
  EXPECT_FALSE(exists(f.dir / "sub/.orlix-recovery"));
  const auto copies = names_ending(recovery(f), ".bak");
  ASSERT_EQ(copies.size(), 10u);
  std::vector<std::string> contents;
  for (const auto& name : copies) contents.push_back(read_file(recovery(f) + "/" + name));
  std::sort(contents.begin(), contents.end());
  // v0 (the oldest copy) went; v1 to v10 stay.
  EXPECT_EQ(std::count(contents.begin(), contents.end(), "v0"), 0);
  EXPECT_EQ(std::count(contents.begin(), contents.end(), "v10"), 1);
  EXPECT_EQ(std::count(contents.begin(), contents.end(), "v1"), 1);
}

// After the wall clock stepped back, the copy just made has the oldest
// time stamp; it is the only copy of what was replaced, so it stays.
TEST(WorksheetWriteTest, ACopyMadeAfterTheClockSteppedBackIsKept) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  ASSERT_TRUE(f.write(root, "w.orlix", "v0"));
  // Ten replaces leave the copies v0 to v9, which fills the limit without pruning. The next copy,
  // v10, is the eleventh and is stamped an hour before all of them; pruning by time alone would
  // remove exactly that one.
  for (int i = 1; i <= 10; ++i) {
    *f.clock += 1'000;
    ASSERT_TRUE(f.write(root, "w.orlix", "v" + std::to_string(i), revision_of("v" + std::to_string(i - 1))));
  }
  ASSERT_EQ(names_ending(recovery(f), ".bak").size(), 10u);
  *f.clock -= base::Uint128(3'600) * 1'000'000'000;
  ASSERT_TRUE(f.write(root, "w.orlix", "v11", revision_of("v10")));
  const auto copies = names_ending(recovery(f), ".bak");
  ASSERT_EQ(copies.size(), 10u);
  std::vector<std::string> contents;
  for (const auto& name : copies) contents.push_back(read_file(recovery(f) + "/" + name));
  EXPECT_EQ(std::count(contents.begin(), contents.end(), "v10"), 1);  // this save's copy
  EXPECT_EQ(std::count(contents.begin(), contents.end(), "v0"), 0);   // the oldest other went
  EXPECT_EQ(std::count(contents.begin(), contents.end(), "v9"), 1);
}

// Pruning orders copies by the numbers in their names and not by file times or text. By text
// ".7.9" would come after ".7.11"; by number 11 and 10 are the newest. Ten are kept in all: this
// save's copy with its far larger nanos, ".+9.1", and ".7.11" down to ".7.4".
TEST(WorksheetWriteTest, PruningReadsTheNumbersOfItsOwnKeyOnly) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  write_file(f.dir / "w.orlix", "now");
  make_folder(recovery(f));
  const std::string key = recovery_key("w.orlix", "w.orlix");
  // Newer by nanos, then by seq; "+" allowed once; names that do not parse stay.
  const std::vector<std::string> stay = {key + ".+9.1.bak",  key + ".x.1.bak",
                                         key + ".1.2.3.bak", key + ".++1.1.bak",
                                         key + "..1.bak",    key + ".1.18446744073709551616.bak"};
  for (const auto& name : stay) write_file(recovery(f) + "/" + name, "odd");
  write_file(recovery(f) + "/" + key + ".5.1.bak", "older");
  for (int seq = 0; seq < 12; ++seq) {
    write_file(recovery(f) + "/" + key + ".7." + std::to_string(seq) + ".bak", "s" + std::to_string(seq));
  }
  // By its numbers, 1 and 1, this would be the oldest copy and the first to go; it stays because
  // it is a folder.
  make_folder(recovery(f) + "/" + key + ".1.1.bak");
  ASSERT_TRUE(f.write(root, "w.orlix", "next", revision_of("now")));
  const auto left = list_names(recovery(f));
  for (const auto& name : stay) EXPECT_NE(std::find(left.begin(), left.end(), name), left.end()) << name;
  EXPECT_TRUE(exists(recovery(f) + "/" + key + ".1.1.bak"));  // a folder is left alone
  // Kept: this save's copy, ".+9.1", and the eight newest of ".7.<seq>" (11 to 4).
  EXPECT_TRUE(exists(recovery(f) + "/" + key + ".7.4.bak"));
  EXPECT_FALSE(exists(recovery(f) + "/" + key + ".7.3.bak"));
  EXPECT_FALSE(exists(recovery(f) + "/" + key + ".5.1.bak"));
  std::size_t sevens = 0;
  for (const auto& name : left) sevens += name.starts_with(key + ".7.") ? 1 : 0;
  EXPECT_EQ(sevens, 8u);
}

// A key is a readable start of the file name, a hyphen and the digest of the path. Backslashes are
// turned into slashes before hashing, so both spellings of a path share one set of copies, while
// letter case is kept.
TEST(WorksheetWriteTest, KeysFollowThePathAsSentInItsOwnCase) {
  EXPECT_NE(recovery_key("a/x.orlix", "x.orlix"), recovery_key("b/x.orlix", "x.orlix"));
  EXPECT_EQ(recovery_key("a\\x.orlix", "x.orlix"), recovery_key("a/x.orlix", "x.orlix"));
  // On a case-sensitive disk these are two worksheets with two sets of copies.
  EXPECT_NE(recovery_key("A/X.orlix", "X.orlix"), recovery_key("a/X.orlix", "X.orlix"));
  // The first letter takes two bytes in UTF-8. The key keeps it and 23 of the letters after it: 24
  // characters but 25 bytes, so the cut counts characters and can't split one.
  const std::string long_name = "\u00E9" + std::string(30, 'n') + ".orlix";
  const std::string key = recovery_key(long_name, long_name);
  EXPECT_EQ(key.substr(0, key.find('-')), "\u00E9" + std::string(23, 'n'));
  EXPECT_EQ(key.substr(key.find('-') + 1), revision_of(long_name));

  WorkspaceFixture f;
  const auto root = f.open_dir();
  // Needs a file system that tells "A" from "a". Each worksheet is replaced six times; with a key
  // of its own each keeps all six copies, 12 together, whereas one shared key would have been
  // pruned to 10.
  make_folder(f.dir / "A");
  make_folder(f.dir / "a");
  for (std::string folder : {"A", "a"}) {
    ASSERT_TRUE(f.write(root, folder + "/X.orlix", "0"));
    for (int i = 1; i <= 6; ++i) {
      ASSERT_TRUE(f.write(root, folder + "/X.orlix", std::to_string(i), revision_of(std::to_string(i - 1))));
    }
  }
  EXPECT_EQ(names_ending(recovery(f), ".bak").size(), 12u);
}

// desktop_files keeps copies "<64 hex>.<32 hex>.bak" in the same folder; the
// two kinds never prune each other.
TEST(WorksheetWriteTest, LocalFileCopiesAndWorkspaceCopiesShareTheFolder) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  make_folder(recovery(f));
  const std::string h = files::recovery_name_hash(f.dir / "w.orlix");
  for (int i = 0; i < 12; ++i) {
    // 32 hex digits and the closing zero.
    char stamp[33];
    std::snprintf(stamp, sizeof stamp, "%032x", i);
    write_file(recovery(f) + "/" + h + "." + stamp + ".bak", "local");
  }
  ASSERT_TRUE(f.write(root, "w.orlix", "0"));
  for (int i = 1; i <= 12; ++i) {
    ASSERT_TRUE(f.write(root, "w.orlix", std::to_string(i), revision_of(std::to_string(i - 1))));
  }
  // The 12 local copies are untouched and the worksheet's own 12 are pruned to 10, which makes 22.
  EXPECT_EQ(names_ending(recovery(f), ".bak").size(), 22u);
  auto folder = platform::system_files().open(recovery(f), {.directory = true});
  // Now the other side prunes: the local copies go from 12 to 10 and the worksheet's 10 must all
  // stay, so 20 are left.
  ASSERT_TRUE(files::prune_file_recovery_copies(platform::system_files(), folder->get(), h, ""));
  std::size_t workspace_copies = 0;
  for (const auto& name : names_ending(recovery(f), ".bak"))
    workspace_copies += name.starts_with("w.orlix-") ? 1 : 0;
  EXPECT_EQ(workspace_copies, 10u);
  EXPECT_EQ(names_ending(recovery(f), ".bak").size(), 20u);
}

TEST(WorksheetWriteTest, AWorksheetWithALongNameSavesAndReadsBack) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  // ".<name>.<nanos>.<seq>.tmp" would not fit in a name of this folder.
  const std::string name = std::string(250 - 6, 'n') + ".orlix";
  ASSERT_TRUE(f.write(root, name, "v0"));
  ASSERT_TRUE(f.write(root, name, "v1", revision_of("v0")));
  EXPECT_EQ(expect_answer<FileResponse>(f.read(root, name)).base64, base::base64_encode("v1"));
  const auto copies = names_ending(recovery(f), ".bak");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(recovery(f) + "/" + copies[0]), "v0");
  EXPECT_EQ(list_names(f.dir.path()), (std::vector<std::string>{".orlix-recovery", name}));

  // What a killed save of it left under the short staged name goes with the next save.
  const std::string short_leftover = "." + std::string("orlix-") + revision_of(name).substr(0, 16) + ".12.3.tmp";
  write_file(f.dir / short_leftover, "killed");
  ASSERT_TRUE(f.write(root, name, "v2", revision_of("v1")));
  EXPECT_EQ(list_names(f.dir.path()), (std::vector<std::string>{".orlix-recovery", name}));
}

// Runs `write` on the worksheet's path just before the save's nth swap or
// rename that names it: after every check, before the replacement.
void other_program_before(WorkspaceFixture& f, int nth, std::function<void(const std::string&)> write) {
  // The counter is shared by the exchange hook and the rename hook, so nth counts both kinds of
  // call in the order they come. It lives on the heap because the hooks run after this function
  // has returned. Every call of this function makes its own counter, so one case can register an
  // action for the first step and another for the second.
  auto seen = std::make_shared<int>(0);
  const std::string sheet = f.dir / "w.orlix";
  for (const FileOp op : {FileOp::exchange, FileOp::rename}) {
    f.files.before(op, platform::path_ends_with("/w.orlix"), [sheet, seen, nth, write](const std::string&) {
      if (++*seen == nth) write(sheet);
    });
  }
}

// Each case lets another program act at a chosen moment of a replace and then accounts for every
// version: at the name, among the recovery copies, or under the staged name. An answer of conflict
// does not by itself mean that the old state is back; in some cases "new" stays in place and the
// other version is kept elsewhere.
TEST(WorksheetWriteTest, AVersionPutInPlaceDuringTheReplaceIsNeverLost) {
  const std::string kTheirs = "another program's version";
  auto theirs = [&](const std::string& path) { replace_by_rename(path, kTheirs); };
  struct Case {
    std::string_view what;
    std::function<void(WorkspaceFixture&)> arrange;
    bool saved;
    // Left empty where the content at the name is not compared.
    std::string want_sheet;
    std::vector<std::string> want_copies;  // contents, oldest first
    bool left_beside = false;              // theirs kept under the staged name
    platform::StatFacilities stats = {};
  };
  const Case cases[] = {
      {"renamed over before the swap",
       [&](WorkspaceFixture& f) { other_program_before(f, 1, theirs); },
       false,
       kTheirs,
       {"old"}},
      {"rewritten in place before the swap",
       [&](WorkspaceFixture& f) {
         // Writing in place keeps the same file at the name, so its identity is unchanged and only
         // its content or times give it away.
         other_program_before(f, 1, [&](const std::string& p) { write_file(p, kTheirs); });
       },
       false,
       kTheirs,
       {"old"}},
      {"a third version arrives between the swap and the swap back",
       [&](WorkspaceFixture& f) {
         other_program_before(f, 1, theirs);
         // The first swap brings "theirs" out, so the save swaps back. "third" arrives just before
         // that: the swap back puts "theirs" at the name and brings "third" out, which then
         // becomes the second recovery copy.
         other_program_before(f, 2, [](const std::string& p) { replace_by_rename(p, "third"); });
       },
       false,
       kTheirs,
       {"old", "third"}},
      // The staged file stands at the name between the two swaps: what is
      // written into it there is another program's version.
      {"written in place at the name between the two swaps",
       [&](WorkspaceFixture& f) {
         other_program_before(f, 1, theirs);
         other_program_before(f, 2, [](const std::string& p) { write_file(p, "third"); });
       },
       false,
       kTheirs,
       {"old", "third"}},
      {"written in place at the name between the two swaps, same size and times",
       [&](WorkspaceFixture& f) {
         other_program_before(f, 1, theirs);
         // "nex" is as long as the "new" that the save put there, so neither size nor modification
         // time shows the change.
         other_program_before(f, 2, [](const std::string& p) { rewrite_in_place_keeping_times(p, "nex"); });
       },
       false,
       kTheirs,
       {"old", "nex"}},
      // Whole seconds: the write during the check leaves even the
      // status-change time as it was; only the content tells.
      {"written in place at the name during the check, same size and times, whole-second times",
       [&](WorkspaceFixture& f) {
         other_program_before(f, 1, theirs);
         other_program_during_the_check(f.files, f.dir / "w.orlix", platform::path_contains("/.w.orlix."),
                                        [](const std::string& p) { rewrite_in_place_keeping_times(p, "nex"); });
       },
       false,
       kTheirs,
       {"old", "nex"},
       false,
       {.fine_times = false}},
      {"a folder put at the name",
       [&](WorkspaceFixture& f) {
         other_program_before(f, 1, [](const std::string& p) {
           // The worksheet has to go first, since a folder can't be made over an existing name.
           ASSERT_EQ(::unlink(p.c_str()), 0);
           make_folder(p);
         });
       },
       false,
       "",
       {"old"}},
      {"the swap back fails",
       [&](WorkspaceFixture& f) {
         other_program_before(f, 1, theirs);
         // Skipping one call lets the first swap through and fails the swap back. "new" then stays
         // at the name, the version taken out becomes a recovery copy, and the answer is still
         // conflict.
         f.files.add_fault(
             {.op = FileOp::exchange, .match = platform::any_path(), .error_number = EIO, .skip = 1});
       },
       false,
       "new",
       {"old", kTheirs}},
      {"the swap back fails and no copy can be made",
       [&](WorkspaceFixture& f) {
         other_program_before(f, 1, theirs);
         f.files.add_fault(
             {.op = FileOp::exchange, .match = platform::any_path(), .error_number = EIO, .skip = 1});
         // Skipping one call lets the copy of "old" get its name and fails the second copy. The
         // other program's version is then left under the staged name, since removing it would
         // lose its only copy.
         f.files.add_fault(
             {.op = FileOp::rename, .match = platform::path_ends_with(".bak"), .error_number = EIO, .skip = 1});
       },
       false,
       "new",
       {"old"},
       true},
      {"no swap here: renamed over before the move aside",
       [&](WorkspaceFixture& f) {
         // With no swap, a save moves the worksheet aside and then renames the staged file to the
         // emptied name. The refused swap is still step 1 of the count, so the move aside is step
         // 2.
         f.files.fail(FileOp::exchange, platform::any_path(), EINVAL);
         other_program_before(f, 2, theirs);
       },
       false,
       kTheirs,
       {"old"}},
      {"no swap here: the emptied name taken",
       [&](WorkspaceFixture& f) {
         f.files.fail(FileOp::exchange, platform::any_path(), EOPNOTSUPP);
         // Step 3 is the rename to the emptied name. It must refuse to replace, so what was put
         // there meanwhile stays, and "old" is in its recovery copy.
         other_program_before(f, 3, theirs);
       },
       false,
       kTheirs,
       {"old"}},
      {"no swap here, nobody else writing",
       [&](WorkspaceFixture& f) { f.files.fail(FileOp::exchange, platform::any_path(), ENOSYS); },
       true,
       "new",
       {"old"}},
      {"no rename flags at all, nobody else writing",
       [&](WorkspaceFixture& f) {
         f.files.fail(FileOp::exchange, platform::any_path(), EINVAL);
         // Refuses only the first rename that names the worksheet, as a file system that knows no
         // rename flags would. The save has to get through another way, and with nobody else
         // writing it succeeds.
         f.files.add_fault({.op = FileOp::rename,
                            .match = platform::path_ends_with("/w.orlix"),
                            .error_number = EINVAL,
                            .times = 1});
       },
       true,
       "new",
       {"old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkspaceFixture f;
    // Set before the folder is opened, so the whole case sees the same kind of file times.
    f.files.set_stat_facilities(c.stats);
    const auto root = f.open_dir();
    write_file(f.dir / "w.orlix", "old");
    c.arrange(f);
    auto answer = f.write(root, "w.orlix", "new", revision_of("old"));
    if (c.saved) {
      ASSERT_TRUE(answer) << answer.error().message;
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), kConflictError);
    }
    if (!c.want_sheet.empty()) {
      EXPECT_EQ(read_file(f.dir / "w.orlix"), c.want_sheet);
    }
    std::vector<std::string> copies;
    for (const std::string& name : names_ending(recovery(f), ".bak")) {
      copies.push_back(read_file(recovery(f) + "/" + name));
    }
    EXPECT_EQ(copies, c.want_copies);
    // Gathers whatever else lies beside the worksheet, by content and under any name, so a
    // forgotten staged file shows up in every case.
    std::vector<std::string> beside;
    for (const std::string& name : list_names(f.dir.path())) {
      if (name != "w.orlix" && name != ".orlix-recovery") beside.push_back(read_file(f.dir / name));
    }
    EXPECT_EQ(beside, c.left_beside ? std::vector<std::string>{kTheirs} : std::vector<std::string>{});
  }
}

// Where the file system keeps no birth time (and on such an ext4 only whole
// seconds), our own swap or move aside moves the worksheet's status-change
// time: nothing a save compares may be that time.
TEST(WorksheetWriteTest, SavesInARowWhereTheFileSystemKeepsNoBirthTime) {
  struct Kind {
    std::string_view what;
    platform::StatFacilities stats;
    bool can_swap = true;
  };
  const Kind kinds[] = {
      {"no birth times", {.birth_times = false}},
      {"no birth times, whole seconds", {.birth_times = false, .fine_times = false}},
      {"no birth times, no swap", {.birth_times = false}, false},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    WorkspaceFixture f;
    f.files.set_stat_facilities(kind.stats);
    // Without the swap each save goes by the move aside, a rename, which can change the
    // status-change time as well.
    if (!kind.can_swap) f.files.fail(FileOp::exchange, platform::any_path(), EINVAL);
    const auto root = f.open_dir();
    ASSERT_TRUE(f.write(root, "w.orlix", "v0"));
    for (int i = 1; i <= 12; ++i) {
      *f.clock += 1'000;
      const std::string content = "v" + std::to_string(i);
      auto saved = f.write(root, "w.orlix", content, revision_of("v" + std::to_string(i - 1)));
      // Each save builds on the one before, so a false conflict stops the test at the number of
      // the save that met it.
      ASSERT_TRUE(saved) << "save " << i << ": " << saved.error().message;
      EXPECT_EQ(read_file(f.dir / "w.orlix"), content);
    }
    std::vector<std::string> copies;
    for (const auto& name : names_ending(recovery(f), ".bak"))
      copies.push_back(read_file(recovery(f) + "/" + name));
    // Sorted as text, which puts "v10" and "v11" before "v2". Twelve replaces made the copies v0
    // to v11, and pruning to ten removed v0 and v1.
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"v10", "v11", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"}));
    EXPECT_EQ(list_names(f.dir.path()), (std::vector<std::string>{".orlix-recovery", "w.orlix"}));
  }
}

TEST(WorksheetWriteTest, TheNextSaveRemovesWhatAKilledSaveOfThatWorksheetLeft) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  write_file(f.dir / "w.orlix", "v0");
  make_folder(recovery(f));
  const std::string key = recovery_key("w.orlix", "w.orlix");
  // Leftovers of both kinds: a staged file beside the worksheet and an unfinished copy in the
  // recovery folder, whose name starts with a dot and the key.
  write_file(f.dir / ".w.orlix.123.4.tmp", "killed");
  write_file(recovery(f) + "/." + key + ".123.4.tmp", "killed");
  // Not this worksheet's, not such a name, or not a regular file: stays.
  testing::TempFolder outside;
  write_file(outside / "target", "outside");
  // In order: another worksheet's name, a letter where nanos should be, the wrong ending, and two
  // names that fit but will hold a link and a folder.
  const std::vector<std::string> stay = {".other.orlix.1.2.tmp", ".w.orlix.x.2.tmp", ".w.orlix.1.2.bak",
                                         ".w.orlix.5.6.tmp", ".w.orlix.7.8.tmp"};
  write_file(f.dir / stay[0], "o");
  write_file(f.dir / stay[1], "o");
  write_file(f.dir / stay[2], "o");
  ASSERT_EQ(::symlink((outside / "target").c_str(), (f.dir / stay[3]).c_str()), 0);
  make_folder(f.dir / stay[4]);

  ASSERT_TRUE(f.write(root, "w.orlix", "v1", revision_of("v0")));
  EXPECT_FALSE(exists(f.dir / ".w.orlix.123.4.tmp"));
  EXPECT_FALSE(exists(recovery(f) + "/." + key + ".123.4.tmp"));
  for (const auto& name : stay) EXPECT_TRUE(exists(f.dir / name)) << name;
  EXPECT_EQ(read_file(outside / "target"), "outside");
}

// Creates a single level per request: the parent must exist, and a backslash separates folders as
// a slash does. An existing name is refused with EEXIST whether it is a folder or a file, and a
// file used as parent fails earlier, when the path is inspected.
TEST(WorksheetMkdirTest, OneFolderAtATime) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  EXPECT_TRUE(std::holds_alternative<CreatedResponse>(*f.mkdir(root, "a")));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(f.dir / "a"), 0777u & ~mask);
  EXPECT_TRUE(f.mkdir(root, "a\\b"));
  EXPECT_TRUE(exists(f.dir / "a/b"));
  EXPECT_EQ(f.mkdir(root, "a").error(), io(kCannotCreateFolder, EEXIST));
  EXPECT_EQ(f.mkdir(root, "x/y").error(), error(kInvalidPath, kMissingParentMessage));
  write_file(f.dir / "file", "f");
  EXPECT_EQ(f.mkdir(root, "file").error(), io(kCannotCreateFolder, EEXIST));
  EXPECT_EQ(f.mkdir(root, "file/y").error(), io(kCannotInspectPath, ENOTDIR));
  f.files.fail(FileOp::mkdir, platform::any_path(), ENOSPC);
  EXPECT_EQ(f.mkdir(root, "c").error(), io(kCannotCreateFolder, ENOSPC));
  EXPECT_FALSE(exists(f.dir / "c"));
}

// Each file-system step of a save, failed: the step's code and context,
// the worksheet old or new and whole, a recovery copy whenever the new one
// is in place, and no staged or temporary file left behind.
TEST(WorksheetWriteTest, AFailureAtEveryStepOfACreate) {
  struct Step {
    std::string_view what;
    FileOp op;
    std::function<platform::PathMatch(const WorkspaceFixture&)> match;
    int error_number;
    std::optional<WorkspaceError> want;  // none: saved
    // Tells apart calls that look the same to the matcher: the first stat of "new.orlix" belongs
    // to the path check, the second to the save, and each has its own message.
    int skip = 0;                        // matching calls let through first
  };
  // The slash and dot before the name limit the match to staged files; the worksheet's own path
  // doesn't contain this text.
  auto staged = [](const WorkspaceFixture&) { return platform::path_contains("/.new.orlix."); };
  auto folder = [](const WorkspaceFixture& f) { return platform::path_is(f.dir.path()); };
  const Step steps[] = {
      // The path check looks first, then the save at what the name holds.
      {"check the path", FileOp::stat,
       [](const WorkspaceFixture& f) { return platform::path_is(f.dir / "new.orlix"); }, EIO,
       io(kCannotInspectPath, EIO)},
      {"inspect", FileOp::stat, [](const WorkspaceFixture& f) { return platform::path_is(f.dir / "new.orlix"); },
       EIO, io(kCannotInspectWorksheet, EIO), 1},
      {"create staged", FileOp::open, staged, ENOSPC, io(kCannotPrepareWorksheet, ENOSPC)},
      {"write staged", FileOp::write, staged, ENOSPC, io(kCannotPrepareWorksheet, ENOSPC)},
      {"flush staged", FileOp::fsync, staged, EIO, io(kCannotPrepareWorksheet, EIO)},
      {"link", FileOp::link, staged, EIO, io(kCannotCreateWorksheet, EIO)},
      {"link here exists", FileOp::link, staged, EEXIST, io(kCannotCreateWorksheet, EEXIST)},
      {"no hard links", FileOp::link, staged, EPERM, std::nullopt},
      {"no hard links on this share", FileOp::link, staged, EOPNOTSUPP, std::nullopt},
      {"remove staged", FileOp::unlink, staged, EBUSY, io(kSavedButStagedLeft, EBUSY)},
      {"flush folder", FileOp::fsync, folder, EINVAL, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    WorkspaceFixture f;
    const auto root = f.open_dir();
    // The fault fires once, so the clean-up may use the same operation. In "remove staged" the
    // first unlink fails and is reported, yet the folder must hold just "new.orlix" afterwards, so
    // the staged file is removed by a later try.
    f.files.add_fault(
        {.op = step.op, .match = step.match(f), .error_number = step.error_number, .skip = step.skip, .times = 1});
    auto saved = f.write(root, "new.orlix", "new");
    const bool in_place = exists(f.dir / "new.orlix");
    if (step.want) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), *step.want);
    } else {
      ASSERT_TRUE(saved) << saved.error().message;
    }
    if (in_place) {
      EXPECT_EQ(read_file(f.dir / "new.orlix"), "new");
    }
    // The new worksheet stands at its name after a success and after one kind of failure, the one
    // that says it was saved but the staged file could not be removed.
    EXPECT_EQ(in_place, !step.want || step.want->message.starts_with(kSavedButStagedLeft));
    EXPECT_EQ(list_names(f.dir.path()),
              in_place ? std::vector<std::string>{"new.orlix"} : std::vector<std::string>{});
  }
  // Without hard links, a name taken meanwhile is still never overwritten.
  WorkspaceFixture f;
  const auto root = f.open_dir();
  // This fault has no limit, so the save must take the rename. The hook below fills the name just
  // before that, and EEXIST shows that the rename refuses to replace.
  f.files.fail(FileOp::link, platform::any_path(), EPERM);
  f.files.before(FileOp::rename, platform::any_path(),
                 [&](const std::string&) { write_file(f.dir / "new.orlix", "theirs"); });
  EXPECT_EQ(f.write(root, "new.orlix", "new").error(), io(kCannotCreateWorksheet, EEXIST));
  EXPECT_EQ(read_file(f.dir / "new.orlix"), "theirs");
  EXPECT_EQ(list_names(f.dir.path()), std::vector<std::string>{"new.orlix"});
}

TEST(WorksheetWriteTest, AFailureAtEveryStepOfAReplace) {
  struct Step {
    std::string_view what;
    FileOp op;
    std::function<platform::PathMatch(const WorkspaceFixture&)> match;
    int error_number;
    std::optional<WorkspaceError> want;  // none: saved
    // The step that creates the recovery folder happens only where there is none, so that case
    // starts without one.
    bool fresh_recovery = false;         // no recovery folder before the save
  };
  auto staged = [](const WorkspaceFixture&) { return platform::path_contains("/.w.orlix."); };
  auto recovery_folder = [](const WorkspaceFixture& f) { return platform::path_is(f.dir / ".orlix-recovery"); };
  // Unfinished copies start with a dot inside the recovery folder, so this text leaves finished
  // copies and the folder itself out.
  auto temporary = [](const WorkspaceFixture&) { return platform::path_contains(".orlix-recovery/."); };
  // The name of this save's own copy: the clock isn't moved, and the save is the first write of
  // each fixture. The older copies are written straight to disk and take no sequence number.
  auto copy = [](const WorkspaceFixture&) { return platform::path_ends_with(".1700000000000000000.1.bak"); };
  auto old_copy = [](const WorkspaceFixture&) { return platform::path_contains(".1000."); };
  const Step steps[] = {
      {"read current", FileOp::read,
       [](const WorkspaceFixture& f) { return platform::path_is(f.dir / "w.orlix"); }, EIO,
       io(kCannotReadWorksheet, EIO)},
      {"create staged", FileOp::open, staged, ENOSPC, io(kCannotPrepareWorksheet, ENOSPC)},
      {"write staged", FileOp::write, staged, ENOSPC, io(kCannotPrepareWorksheet, ENOSPC)},
      {"flush staged", FileOp::fsync, staged, EIO, io(kCannotPrepareWorksheet, EIO)},
      {"inspect recovery folder", FileOp::stat, recovery_folder, EIO, io(kCannotInspectRecoveryFolder, EIO)},
      {"create recovery folder", FileOp::mkdir, recovery_folder, ENOSPC, io(kCannotCreateRecoveryFolder, ENOSPC),
       true},
      {"open recovery folder", FileOp::open, recovery_folder, EMFILE, io(kCannotInspectRecoveryFolder, EMFILE)},
      {"create copy", FileOp::open, temporary, ENOSPC, io(kCannotPrepareRecoveryCopy, ENOSPC)},
      {"write copy", FileOp::write, temporary, ENOSPC, io(kCannotFinishRecoveryCopy, ENOSPC)},
      {"flush copy", FileOp::fsync, temporary, EIO, io(kCannotFinishRecoveryCopy, EIO)},
      {"name copy", FileOp::rename, copy, EIO, io(kCannotFinishRecoveryCopy, EIO)},
      {"flush recovery folder", FileOp::fsync, recovery_folder, EINVAL, std::nullopt},
      {"give the old mode", FileOp::set_mode, staged, EPERM, io(kCannotReplaceWorksheet, EPERM)},
      {"replace", FileOp::exchange, staged, EIO, io(kCannotReplaceWorksheet, EIO)},
      {"flush folder", FileOp::fsync, [](const WorkspaceFixture& f) { return platform::path_is(f.dir.path()); },
       EINVAL, std::nullopt},
      {"list copies", FileOp::read_dir, recovery_folder, EIO, std::nullopt},
      {"inspect a copy", FileOp::stat, old_copy, EIO, std::nullopt},
      {"remove an old copy", FileOp::unlink, old_copy, EIO, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    WorkspaceFixture f;
    const auto root = f.open_dir();
    write_file(f.dir / "w.orlix", "old");
    const std::string key = recovery_key("w.orlix", "w.orlix");
    if (!step.fresh_recovery) {
      make_folder(recovery(f));
      // Ten older copies: the save prunes one.
      for (int i = 0; i < 10; ++i)
        write_file(recovery(f) + "/" + key + ".1000." + std::to_string(i) + ".bak", "c");
    }
    // The leftover sweeps list folders too; the fault is for the pruning.
    const int skip = step.op == FileOp::read_dir ? 1 : 0;
    // Fires once, so the clean-up after the failure works. An exchange failing with EIO ends the
    // save, unlike EINVAL, which would mean that there is no swap here and lead to the move aside.
    f.files.add_fault(
        {.op = step.op, .match = step.match(f), .error_number = step.error_number, .skip = skip, .times = 1});
    auto saved = f.write(root, "w.orlix", "new", revision_of("old"));
    if (step.want) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), *step.want);
    } else {
      ASSERT_TRUE(saved) << saved.error().message;
    }
    const std::string now = read_file(f.dir / "w.orlix");
    EXPECT_TRUE(now == "old" || now == "new") << now;
    // The new content is in place exactly when the save is reported as done. So the steps after
    // the swap, flushing the folder and pruning, may fail without changing the answer.
    EXPECT_EQ(now == "new", !step.want);
    // A failure after the copy was named, such as at the swap, leaves the copy behind. That is
    // allowed, but the copy must then hold the old content, whole.
    const bool copied = exists(recovery(f) + "/" + key + ".1700000000000000000.1.bak");
    if (now == "new") {
      EXPECT_TRUE(copied);
    }
    if (copied) {
      EXPECT_EQ(read_file(recovery(f) + "/" + key + ".1700000000000000000.1.bak"), "old");
    }
    EXPECT_EQ(names_ending(f.dir.path(), ".tmp"), std::vector<std::string>{});
    if (exists(recovery(f))) {
      EXPECT_EQ(names_ending(recovery(f), ".tmp"), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace orlix::workspace
