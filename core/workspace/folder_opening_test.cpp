/*
 * Exercises folder opening on folders made on disk, with the fixture's files object able to fail
 * chosen operations by rule. Each test builds its own fixture, so root numbers start again at 1
 * and the expected ones follow from the order of openings in that test. The recent list is checked
 * in two places: in memory through recent_paths, and on disk by loading the saved file again.
 */
#include "core/workspace/folder_opening.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "core/base/path_name.hpp"
#include "core/workspace/sha256_hex.hpp"
#include "core/workspace/workspace_test_support.hpp"

namespace orlix::workspace {
namespace {

using test::error;
using test::expect_answer;
using test::io;
using test::make_folder;
using test::WorkspaceFixture;

// Copies the paths out, front of the list first, so that the lock is released on return and the
// caller can go on opening folders. The guard is used unchecked, so the state's lock must not be
// poisoned.
std::vector<std::string> recent_paths(WorkspaceState& state) {
  auto guard = state.data().lock();
  std::vector<std::string> out;
  for (const RecentRecord& r : (*guard)->recent) out.push_back(r.path);
  return out;
}

// Three openings of two folders use up the numbers 1, 2 and 3, while the recent list ends with two
// entries.
TEST(FolderOpeningTest, EachOpeningGetsANewNumberAndTheFolderIsFirstOnce) {
  WorkspaceFixture f;
  const auto first = open_workspace_folder(*f.state, f.dir.path());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->root_id, 1u);
  EXPECT_EQ(first->name, std::string(base::final_path_component(f.dir.path())));
  // Not canonical as given: made so.
  make_folder(f.dir / "sub");
  // The detour resolves to "sub", and both the name and the recent record must show that form.
  const auto second = open_workspace_folder(*f.state, f.dir / "sub/../sub/.");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->root_id, 2u);
  EXPECT_EQ(second->name, "sub");
  // Opening the first folder again moves its record to the front; a second record for it would
  // make the list three long.
  const auto third = open_workspace_folder(*f.state, f.dir.path());
  EXPECT_EQ(third->root_id, 3u);
  EXPECT_EQ(recent_paths(*f.state), (std::vector<std::string>{f.dir.path(), f.dir / "sub"}));
  // Both numbers of the same folder stay good.
  EXPECT_TRUE(f.list(1, ""));
  EXPECT_TRUE(f.list(3, ""));
  // 0 lies below the first number given out and 4 has not been reached yet; both answer like a
  // closed folder.
  EXPECT_EQ(f.list(0, "").error(), error(kFolderClosed, kFolderClosedMessage));
  EXPECT_EQ(f.list(4, "").error(), error(kFolderClosed, kFolderClosedMessage));
  // Saved as it changed.
  EXPECT_EQ(load_recent_folders(platform::system_files(), f.data / "recent-folders.json").size(), 2u);
}

// The folders are w0 to w12 and the list keeps 12, so w0 falls out, w12 is in front and w1 is
// last.
TEST(FolderOpeningTest, AThirteenthFolderDropsTheOldest) {
  WorkspaceFixture f;
  for (int i = 0; i < 13; ++i) {
    make_folder(f.dir / ("w" + std::to_string(i)));
    f.open(f.dir / ("w" + std::to_string(i)));
  }
  auto saved = load_recent_folders(platform::system_files(), f.data / "recent-folders.json");
  ASSERT_EQ(saved.size(), 12u);
  EXPECT_EQ(saved.front().path, f.dir / "w12");
  EXPECT_EQ(saved.back().path, f.dir / "w1");
}

TEST(FolderOpeningTest, WhatCannotBeOpened) {
  WorkspaceFixture f;
  test::write_file(f.dir / "file", "x");
  // Each refusal comes from a later step: the missing path fails in realpath, the plain file
  // passes realpath and stat but is no directory, and the pseudo folders are directories refused
  // for their file system type.
  EXPECT_EQ(open_workspace_folder(*f.state, f.dir / "missing").error(), io(kCannotOpenFolder, ENOENT));
  EXPECT_EQ(open_workspace_folder(*f.state, f.dir / "file").error(),
            error(kInvalidFolder, kNotAFolderToOpenMessage));
  for (std::string pseudo : {"/proc", "/sys", "/proc/self"}) {
    EXPECT_EQ(open_workspace_folder(*f.state, pseudo).error(), error(kInvalidFolder, kNotLocalFolderMessage))
        << pseudo;
  }
  // The rule hits statfs for any path, so a folder that would otherwise open answers io. It has to
  // be cleared before "/" can be opened below.
  f.files.fail(platform::FileOp::statfs, platform::any_path(), EIO);
  EXPECT_EQ(open_workspace_folder(*f.state, f.dir.path()).error(), io(kCannotOpenFolder, EIO));
  // None of the refusals got as far as the registration, so nothing was remembered.
  EXPECT_TRUE(recent_paths(*f.state).empty());
  f.files.clear_rules();
  // The whole disk is a folder like any other, named "Local drive".
  const auto drive = open_workspace_folder(*f.state, "/");
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->name, "Local drive");
}

// A failed save of the list answers io, yet the folder is registered and
// first in the list: the next opening writes it all.
TEST(FolderOpeningTest, AFailedRecentSaveKeepsTheFolderOpenAndFirst) {
  WorkspaceFixture f;
  make_folder(f.dir / "a");
  make_folder(f.dir / "b");
  f.open(f.dir / "a");
  // Set only after "a" has been opened and saved, so the save for "b" is the first to fail. The
  // rule matches the temporary file the list is written to.
  f.files.fail(platform::FileOp::open, platform::path_ends_with("recent-folders.json.tmp"), EACCES);
  const auto failed = open_workspace_folder(*f.state, f.dir / "b");
  EXPECT_EQ(failed.error(), io(kCannotRememberRecent, EACCES));
  EXPECT_EQ(recent_paths(*f.state), (std::vector<std::string>{f.dir / "b", f.dir / "a"}));
  EXPECT_TRUE(f.list(2, ""));  // registered as 2
  f.files.clear_rules();
  // Getting 3 shows that the failed opening kept number 2. This save then puts both folders on
  // disk, including the one whose own save failed.
  EXPECT_EQ(f.open(f.dir / "a"), 3u);
  EXPECT_EQ(load_recent_folders(platform::system_files(), f.data / "recent-folders.json").size(), 2u);
}

TEST(FolderOpeningTest, AFolderWhosePathIsNotTextOpensWithoutARecord) {
  WorkspaceFixture f;
  // A lone E9 byte at the end is not valid UTF-8. The display name shows U+FFFD in its place,
  // while the root keeps the raw bytes, so the write further down still reaches the folder.
  const std::string odd = f.dir / "caf\xE9";
  make_folder(odd);
  f.open(f.dir.path());
  const auto opened = open_workspace_folder(*f.state, odd);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->name, "caf\uFFFD");
  EXPECT_EQ(recent_paths(*f.state), std::vector<std::string>{f.dir.path()});
  EXPECT_TRUE(f.write(opened->root_id, "x.orlix", "x"));
  // Later saves of the list go on working.
  make_folder(f.dir / "next");
  f.open(f.dir / "next");
  // The two records are the fixture's own folder and "next"; the folder with the odd name is left
  // out without making the save fail.
  EXPECT_EQ(load_recent_folders(platform::system_files(), f.data / "recent-folders.json").size(), 2u);
}

TEST(FolderOpeningTest, RecentFoldersReopenOnlyAsTheyWere) {
  WorkspaceFixture f;
  make_folder(f.dir / "kept");
  make_folder(f.dir / "moved");
  make_folder(f.dir / "linked");
  f.open(f.dir / "kept");
  f.open(f.dir / "moved");
  f.open(f.dir / "linked");
  // The id of a remembered folder is the SHA-256 hex of its canonical path, which lets the test
  // work out ids without reading the list.
  const std::string kept_id = sha256_hex(f.dir / "kept");

  auto again = open_recent_folder(*f.state, kept_id);
  ASSERT_TRUE(again);
  // The three openings above took 1 to 3. Reopening a record gives a new number and does not
  // return the old one.
  EXPECT_EQ(again->root_id, 4u);
  EXPECT_EQ(recent_paths(*f.state).front(), f.dir / "kept");

  // Ids are compared byte for byte, so the same digest in capitals matches no record.
  std::string upper = kept_id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(open_recent_folder(*f.state, upper).error(), error(kRecentMissing, kRecentUnknownMessage));
  EXPECT_EQ(open_recent_folder(*f.state, "").error(), error(kRecentMissing, kRecentUnknownMessage));

  const WorkspaceError moved = error(kRecentMissing, kRecentMovedMessage);
  // Nothing is left at the recorded path, so lstat fails.
  ASSERT_EQ(::rename((f.dir / "moved").c_str(), (f.dir / "elsewhere").c_str()), 0);
  EXPECT_EQ(open_recent_folder(*f.state, sha256_hex(f.dir / "moved")).error(), moved);
  // Here the recorded path exists again, but as a link to the very same folder. Following it would
  // succeed; the record is refused because lstat reports a link.
  ASSERT_EQ(::rename((f.dir / "linked").c_str(), (f.dir / "target").c_str()), 0);
  ASSERT_EQ(::symlink((f.dir / "target").c_str(), (f.dir / "linked").c_str()), 0);
  EXPECT_EQ(open_recent_folder(*f.state, sha256_hex(f.dir / "linked")).error(), moved);
  // The records stay for the page to show.
  EXPECT_EQ(recent_paths(*f.state).size(), 3u);
  EXPECT_EQ(f.write_sequence(), 0u);
}

TEST(FolderOpeningTest, StoredRecordsAreCheckedAsStored) {
  WorkspaceFixture f;
  make_folder(f.dir / "w");
  // A record with a NUL in its path (the file may hold one) and one whose
  // path is not canonical.
  const std::string with_nul = f.dir / "w" + std::string(1, '\0') + "x";
  // This names the existing folder "w" and so passes the folder test; it is refused because
  // realpath returns the path without "/.".
  const std::string not_canonical = f.dir / "w/.";
  // Written straight to the file, because opening folders would store only canonical paths under
  // their digest ids. Read only up to its NUL, the first path would name the existing folder "w",
  // so it must not be cut short there.
  save_recent_folders(platform::system_files(), f.data / "recent-folders.json",
                      {{"nul", with_nul}, {"dot", not_canonical}, {"ok", f.dir / "w"}});
  // A second state loaded from that file, with its own numbering: the two refusals use up no
  // number, so "ok" gets 1.
  auto state = load_workspace_state({.files = &f.files, .recent_file = f.data / "recent-folders.json"});
  EXPECT_EQ(open_recent_folder(*state, "nul").error(), error(kRecentMissing, kRecentMovedMessage));
  EXPECT_EQ(open_recent_folder(*state, "dot").error(), error(kRecentMissing, kRecentMovedMessage));
  // Any stored id, matching its path or not, opens its folder.
  EXPECT_EQ(open_recent_folder(*state, "ok")->root_id, 1u);
}

// A key the list file held that this program does not know is read past
// and gone after the next save; the records stay in their order.
TEST(FolderOpeningTest, TheNextSaveWritesOnlyTheRecordsKeys) {
  WorkspaceFixture f;
  make_folder(f.dir / "w");
  const std::string list_file = f.data / "recent-folders.json";
  // The list may hold records as objects or as pairs of id and path. Neither folder exists, and
  // the records are kept all the same, since loading does not drop them for that.
  test::write_file(list_file, R"([{"id":"old","path":"/gone","pinned":true},["o2","/gone2"]])");
  auto state = load_workspace_state({.files = &f.files, .recent_file = list_file});
  ASSERT_TRUE(open_workspace_folder(*state, f.dir / "w"));
  // The new folder goes in front and the two old records follow in file order, the pair kept and
  // "pinned" gone.
  EXPECT_EQ(test::read_file(list_file),
            recent_folders_text({{sha256_hex(f.dir / "w"), f.dir / "w"}, {"old", "/gone"}, {"o2", "/gone2"}}));
}

// The accepted addresses cover an empty host, "localhost", a scheme in capitals and
// percent-escapes. The refused ones cover a foreign host, an escaped NUL, a query, a fragment,
// other schemes, and text with no scheme, which does not parse without a base.
TEST(FolderOpeningTest, AddressesOpenOnlyAsLocalPaths) {
  struct Case {
    std::string_view address;
    // Empty means that the address must be refused.
    std::optional<std::string_view> path;
  };
  const Case cases[] = {
      {"file:///home/u/work", "/home/u/work"},
      {"file://localhost/home/u/work", "/home/u/work"},
      {"FILE:///home/u/w%20x", "/home/u/w x"},
      {"file:///home/u/caf%C3%A9", "/home/u/caf\u00E9"},
      {"file:///", "/"},
      {"file://server/share", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"file:///a?b", std::nullopt},
      {"file:///a#b", std::nullopt},
      {"sftp://host/home/u", std::nullopt},
      {"smb://host/share", std::nullopt},
      {"/home/u/work", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = folder_address_to_path(c.address);
    if (c.path) {
      ASSERT_TRUE(got) << c.address;
      EXPECT_EQ(*got, *c.path) << c.address;
    } else {
      EXPECT_EQ(got.error(), error(kInvalidFolder, kNotLocalFolderMessage)) << c.address;
    }
  }
}

TEST(FolderOpeningTest, APickedChoiceOpensOrIsCancelled) {
  WorkspaceFixture f;
  // Choosing nothing is a successful answer holding CancelledResponse, not an error, and it leaves
  // the recent list alone.
  EXPECT_TRUE(std::holds_alternative<CancelledResponse>(*open_picked_folder(*f.state, std::nullopt)));
  EXPECT_TRUE(recent_paths(*f.state).empty());
  const auto by_path =
      open_picked_folder(*f.state, PickedChoice{.kind = PickedChoice::Kind::path, .value = f.dir.path()});
  EXPECT_EQ(expect_answer<FolderResponse>(by_path).root_id, 1u);
  // The folder's path begins with "/", so the address has three slashes and an empty host. It
  // leads to the same folder as before, yet the opening gets its own number, 2.
  const auto by_address = open_picked_folder(*f.state, PickedChoice{.kind = PickedChoice::Kind::address,
                                                                    .value = "file://" + f.dir.path()});
  EXPECT_EQ(expect_answer<FolderResponse>(by_address).root_id, 2u);
  // The refusal comes from the address conversion, before any folder is looked up on disk.
  EXPECT_EQ(open_picked_folder(*f.state, PickedChoice{.kind = PickedChoice::Kind::address, .value = "sftp://h/x"})
                .error(),
            error(kInvalidFolder, kNotLocalFolderMessage));
}

}  // namespace
}  // namespace orlix::workspace
