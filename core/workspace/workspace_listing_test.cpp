#include "core/workspace/workspace_listing.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include "core/workspace/unicode_lower.hpp"
#include "core/workspace/workspace_test_support.hpp"

namespace orlix::workspace {
namespace {

using test::error;
using test::expect_answer;
using test::io;
using test::make_folder;
using test::WorkspaceFixture;
using test::write_file;

struct Shown {
  std::string name;
  std::string kind;
  friend bool operator==(const Shown&, const Shown&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << s.kind << ":" << s.name; }
};

std::vector<Shown> shown(const ListingResponse& listing) {
  std::vector<Shown> out;
  for (const ListingEntry& e : listing.entries) out.push_back({e.name, e.kind});
  return out;
}

TEST(ListingTest, KindsComeFirstThenNamesWithoutRegardToCase) {
  WorkspaceFixture f;
  write_file(f.dir / "B.orlix", "b");
  write_file(f.dir / "a.orlix", "a");
  make_folder(f.dir / "c");
  write_file(f.dir / "d.txt", "d");
  const auto root = f.open_dir();
  const auto listing = expect_answer<ListingResponse>(f.list(root, ""));
  EXPECT_EQ(shown(listing),
            (std::vector<Shown>{
                {"d.txt", "asset"}, {"c", "folder"}, {"a.orlix", "worksheet"}, {"B.orlix", "worksheet"}}));
  EXPECT_FALSE(listing.truncated);
  for (const ListingEntry& e : listing.entries) EXPECT_EQ(e.path, e.name);
}

TEST(ListingTest, NamesSortByTheirFullLowerCaseAsUtf8Bytes) {
  WorkspaceFixture f;
  for (std::string name : {"\u00C9.orlix", "f.orlix", "e.orlix", "Z.orlix", "\u00E9a.orlix", "\u0130x.orlix"}) {
    write_file(f.dir / name, "x");
  }
  const auto root = f.open_dir();
  const auto listing = expect_answer<ListingResponse>(f.list(root, ""));
  // "É" lower-cases to "é" (C3 A9), after every ASCII letter; "İ" to "i̇".
  EXPECT_EQ(shown(listing), (std::vector<Shown>{{"e.orlix", "worksheet"},
                                                {"f.orlix", "worksheet"},
                                                {"\u0130x.orlix", "worksheet"},
                                                {"Z.orlix", "worksheet"},
                                                {"\u00C9.orlix", "worksheet"},
                                                {"\u00E9a.orlix", "worksheet"}}));
  EXPECT_EQ(full_lower_case("\u0130"), "i\u0307");
  EXPECT_EQ(full_lower_case("Stra\u00DFE"), "stra\u00DFe");
  EXPECT_EQ(full_lower_case("\xFF"
                            "A"),
            "\xEF\xBF\xBD"
            "a");
}

// Names equal once lower-cased keep the order the system gave them.
TEST(ListingTest, TiesKeepTheSystemsOrder) {
  WorkspaceFixture f;
  for (std::string name : {"note.orlix", "NOTE.orlix", "Note.orlix", "nOTE.orlix"}) write_file(f.dir / name, "x");
  std::vector<std::string> system_order;
  const auto entries = platform::system_files().read_dir(f.dir.path());
  ASSERT_TRUE(entries);
  for (const auto& entry : *entries) system_order.push_back(entry.name);
  const auto root = f.open_dir();
  const auto listing = expect_answer<ListingResponse>(f.list(root, ""));
  std::vector<std::string> names;
  for (const ListingEntry& e : listing.entries) names.push_back(e.name);
  EXPECT_EQ(names, system_order);
}

TEST(ListingTest, HiddenNamesLinksAndTheirKindsAreLeftOut) {
  WorkspaceFixture f;
  make_folder(f.dir / ".orlix-recovery");
  write_file(f.dir / ".a.orlix.1.2.tmp", "staged");
  write_file(f.dir / "real.orlix", "r");
  ASSERT_EQ(::symlink((f.dir / "real.orlix").c_str(), (f.dir / "link.orlix").c_str()), 0);
  ASSERT_EQ(::symlink(f.dir.path().c_str(), (f.dir / "loop").c_str()), 0);
  ASSERT_EQ(::mkfifo((f.dir / "pipe.orlix").c_str(), 0600), 0);
  const auto root = f.open_dir();
  const auto listing = expect_answer<ListingResponse>(f.list(root, ""));
  // A FIFO is listed (an asset would be as good) and never opened.
  EXPECT_EQ(shown(listing), (std::vector<Shown>{{"pipe.orlix", "worksheet"}, {"real.orlix", "worksheet"}}));
}

// Names a listed path cannot give back: bytes that are no UTF-8 (which
// would be listed as U+FFFD, the same text for many names) and a backslash
// (which the path rules read as a separator). Such an entry is left out at
// every depth, folders too, so every path listed reads the file listed.
TEST(ListingTest, NamesAPathCannotNameAreLeftOut) {
  WorkspaceFixture f;
  make_folder(f.dir / "a");
  make_folder(f.dir / "\xFF");
  make_folder(f.dir / "c\\d");
  // Each file holds its own name, so a read tells which file a path reached.
  const std::vector<std::string> files = {"\xFF.orlix",   "\xFE.orlix",    "\uFFFD.orlix", "a\\b.orlix",
                                          "a/b.orlix",    "a/\xC3(.orlix", "a/e\\f.orlix", "a/\uFFFD.orlix",
                                          "\xFF/x.orlix", "c\\d/x.orlix",  "plain.orlix"};
  for (const std::string& name : files) write_file(f.dir / name, name);
  const auto root = f.open_dir();

  const auto top = expect_answer<ListingResponse>(f.list(root, ""));
  EXPECT_EQ(shown(top),
            (std::vector<Shown>{{"a", "folder"}, {"plain.orlix", "worksheet"}, {"\uFFFD.orlix", "worksheet"}}));
  const auto inner = expect_answer<ListingResponse>(f.list(root, "a"));
  EXPECT_EQ(shown(inner), (std::vector<Shown>{{"b.orlix", "worksheet"}, {"\uFFFD.orlix", "worksheet"}}));

  for (const ListingEntry& entry : top.entries) {
    if (entry.kind == "worksheet") {
      const auto file = expect_answer<FileResponse>(f.read(root, entry.path));
      EXPECT_EQ(base::base64_decode(file.base64), entry.path) << entry.path;
    }
  }
  for (const ListingEntry& entry : inner.entries) {
    const auto file = expect_answer<FileResponse>(f.read(root, entry.path));
    EXPECT_EQ(base::base64_decode(file.base64), entry.path) << entry.path;
  }
}

TEST(ListingTest, EntryPathsKeepTheRequestsOwnSeparators) {
  WorkspaceFixture f;
  make_folder(f.dir / "a");
  make_folder(f.dir / "a/b");
  write_file(f.dir / "a/b/x.orlix", "x");
  const auto root = f.open_dir();
  const auto listing = expect_answer<ListingResponse>(f.list(root, "a\\b"));
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].path, "a\\b/x.orlix");
  EXPECT_EQ(f.list(root, "a/b/x.orlix").error(), error(kInvalidFolder, kNotAFolderToListMessage));
  EXPECT_EQ(f.list(root, "a/").error(), error(kInvalidPath, kBadRelativePathMessage));
}

// The first 2,000 visible entries the system gives are kept: hidden ones
// and links do not count, and reading stops at the 2,001st.
TEST(ListingTest, AtMostTwoThousandVisibleEntries) {
  for (const std::size_t visible : {std::size_t{2'000}, std::size_t{2'001}}) {
    SCOPED_TRACE(visible);
    WorkspaceFixture f;
    make_folder(f.dir / "big");
    for (std::size_t i = 0; i < visible; ++i) write_file(f.dir / ("big/f" + std::to_string(i)), "");
    for (int i = 0; i < 300; ++i) {
      write_file(f.dir / ("big/.hidden" + std::to_string(i)), "");
      ASSERT_EQ(::symlink("f0", (f.dir / ("big/l" + std::to_string(i))).c_str()), 0);
    }
    const auto root = f.open_dir();
    const auto listing = expect_answer<ListingResponse>(f.list(root, "big"));
    EXPECT_EQ(listing.entries.size(), 2'000u);
    EXPECT_EQ(listing.truncated, visible > 2'000);
  }
}

TEST(ListingTest, AFolderOfManyEntriesIsReadNoFurtherThanNeeded) {
  WorkspaceFixture f;
  make_folder(f.dir / "big");
  for (int i = 0; i < 12'000; ++i) write_file(f.dir / ("big/" + std::string(40, 'n') + std::to_string(i)), "");
  const auto root = f.open_dir();
  const auto listing = expect_answer<ListingResponse>(f.list(root, "big"));
  EXPECT_TRUE(listing.truncated);
  const int batches = f.files.calls(platform::FileOp::read_dir_batch);
  // 2,001 of 12,000 entries take a sixth of the batches a whole read takes.
  platform::FaultInjectingFiles counter(platform::system_files());
  auto folder = counter.open(f.dir / "big", {.directory = true});
  std::vector<platform::DirEntry> batch;
  int all = 0;
  do {
    ASSERT_TRUE(counter.read_dir_batch(folder->get(), batch));
    ++all;
  } while (!batch.empty());
  EXPECT_LT(batches * 3, all);
  // One inspection per visible entry read, not one per entry of the folder.
  EXPECT_LT(f.files.calls(platform::FileOp::stat, platform::path_contains(f.dir / "big/")), 2'500);
}

TEST(ListingTest, EntriesThatVanishAreSkippedOtherFailuresFailTheListing) {
  WorkspaceFixture f;
  write_file(f.dir / "gone.orlix", "g");
  write_file(f.dir / "kept.orlix", "k");
  const auto root = f.open_dir();
  // Deleted between the folder read and its inspection.
  f.files.before(platform::FileOp::stat, platform::path_is(f.dir / "gone.orlix"),
                 [&](const std::string& path) { ::unlink(path.c_str()); });
  const auto listing = expect_answer<ListingResponse>(f.list(root, ""));
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "kept.orlix");
  f.files.clear_rules();

  f.files.fail(platform::FileOp::stat, f.dir / "kept.orlix", EACCES);
  EXPECT_EQ(f.list(root, "").error(), io(kCannotInspectFolder, EACCES));
  f.files.clear_rules();
  f.files.add_fault({.op = platform::FileOp::read_dir_batch,
                     .match = platform::any_path(),
                     .error_number = EIO,
                     .skip = 0,
                     .times = 1});
  EXPECT_EQ(f.list(root, "").error(), io(kCannotListFolder, EIO));
  f.files.fail(platform::FileOp::open, f.dir.path(), EMFILE);
  EXPECT_EQ(f.list(root, "").error(), io(kCannotListFolder, EMFILE));
}

TEST(ListingTest, MountPointsUnderAnOpenedDriveAreNotListed) {
  WorkspaceFixture f;
  const auto root = f.open("/");
  const auto listing = expect_answer<ListingResponse>(f.list(root, ""));
  for (const ListingEntry& e : listing.entries) {
    EXPECT_NE(e.name, "proc");
    EXPECT_NE(e.name, "sys");
    EXPECT_NE(e.name, "dev");
  }
  EXPECT_EQ(f.list(root, "proc").error(), error(kUnsafePath, kLinkOnPathMessage));
}

}  // namespace
}  // namespace orlix::workspace
