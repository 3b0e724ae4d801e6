#include "core/workspace/workspace_paths.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "core/workspace/folder_reach.hpp"
#include "core/workspace/workspace_test_support.hpp"
#include "platform/path_limits.hpp"
#include "testing/forwarding_files.hpp"

namespace orlix::workspace {
namespace {

using test::error;
using test::io;
using test::make_folder;
using test::WorkspaceFixture;

const WorkspaceError kBadPath = error(kInvalidPath, kBadRelativePathMessage);
const WorkspaceError kLink = error(kUnsafePath, kLinkOnPathMessage);
const WorkspaceError kRootChanged = error(kUnsafePath, kRootChangedMessage);

// The error a result holds; a code of "answered" where it holds none.
template <class T>
WorkspaceError error_of(const WorkspaceResult<T>& result) {
  return result ? WorkspaceError{"answered", ""} : result.error();
}

TEST(RelativePathTest, TheRulesOfNamesAndSeparators) {
  struct Case {
    std::string_view text;
    std::optional<Components> want;  // none: refused
  };
  const Case cases[] = {
      {"a", Components{"a"}},
      {"a/b", Components{"a", "b"}},
      {"a\\b", Components{"a", "b"}},
      {"a\\b/c.orlix", Components{"a", "b", "c.orlix"}},
      {"a/", std::nullopt},
      {"a//b", std::nullopt},
      {"/a", std::nullopt},
      {"\\a", std::nullopt},
      {"a/./b", std::nullopt},
      {"a/../b", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"a.", std::nullopt},
      {"a ", std::nullopt},
      {"a b", Components{"a b"}},
      {std::string_view("a\0b", 3), std::nullopt},
      {"con", std::nullopt},
      {"Con.orlix", std::nullopt},
      {"nul.txt", std::nullopt},
      {"LPT9", std::nullopt},
      {"com\u00B9", std::nullopt},
      {"lpt\u00B3.orlix", std::nullopt},
      {"COM0", Components{"COM0"}},
      {"console.orlix", Components{"console.orlix"}},
      {"CON_1", Components{"CON_1"}},
      {"COM10", Components{"COM10"}},
      {"a\u0085", std::nullopt},
      {"a\x1f", std::nullopt},
      {"a\x7f", std::nullopt},
      {"a\u00A0", Components{"a\u00A0"}},
      {"\u00E9t\u00E9", Components{"\u00E9t\u00E9"}},
      {"a<b", std::nullopt},
      {"a:b", std::nullopt},
      {"a\"b", std::nullopt},
      {"a|b", std::nullopt},
      {"a?b", std::nullopt},
      {"a*b", std::nullopt},
      {".orlix-recovery/x.bak", Components{".orlix-recovery", "x.bak"}},
  };
  for (const Case& c : cases) {
    auto got = validate_relative_path(c.text, false);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error(), kBadPath) << c.text;
    }
  }
  EXPECT_EQ(validate_relative_path("", true), Components{});
  EXPECT_EQ(validate_relative_path("", false).error(), kBadPath);
  // No limit on length or depth.
  std::string deep;
  for (int i = 0; i < 2'000; ++i) deep += "abcdefgh/";
  deep += "x";
  EXPECT_EQ(validate_relative_path(deep, false)->size(), 2'001u);
}

TEST(RelativePathTest, WorksheetNamesEndInTheExtensionInAnyCase) {
  struct Case {
    std::string_view name;
    bool worksheet;
  };
  const Case cases[] = {
      {"Notes.orlix", true},      {"Notes.ORLIX", true},   {"a.OrLiX", true}, {"..orlix", true},
      {"Notes.orlix.txt", false}, {".orlix", false},       {"orlix", false},  {"a.orlixx", false},
      {"a.orli", false},          {"a.\u00F6rlix", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_worksheet_extension(c.name), c.worksheet) << c.name;
}

class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_id_ = f_.open_dir();
    auto guard = f_.state->data().lock();
    root_ = (*guard)->roots.at(root_id_);
  }
  WorkspaceResult<std::string> resolve(std::string_view text, bool must_exist) {
    auto parts = validate_relative_path(text, true);
    if (!parts) return std::unexpected(parts.error());
    return resolve_in_root(f_.files, root_, *parts, must_exist);
  }

  WorkspaceFixture f_;
  std::uint64_t root_id_ = 0;
  OpenedRoot root_;
};

TEST_F(ResolveTest, ExistingAndMissingStepsBelowTheFolder) {
  make_folder(f_.dir / "a");
  test::write_file(f_.dir / "a/x.orlix", "x");
  test::write_file(f_.dir / "file", "f");

  EXPECT_EQ(resolve("", true), f_.dir.path());
  EXPECT_EQ(resolve("a\\x.orlix", true), f_.dir / "a/x.orlix");
  EXPECT_EQ(resolve("a/new/deeper.orlix", false), f_.dir / "a/new/deeper.orlix");
  EXPECT_EQ(resolve("a/new", true).error(), io(kCannotInspectPath, ENOENT));
  // A file on the way is not a missing folder.
  EXPECT_EQ(resolve("file/x.orlix", false).error(), io(kCannotInspectPath, ENOTDIR));

  auto sheet = resolve_worksheet_path(f_.files, root_, "a/x.orlix", true);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->full, f_.dir / "a/x.orlix");
  EXPECT_EQ(resolve_worksheet_path(f_.files, root_, "a/x.txt", true).error(),
            error(kInvalidType, kNotWorksheetNameMessage));
  EXPECT_EQ(resolve_worksheet_path(f_.files, root_, "b/x.orlix", false).error(),
            error(kInvalidPath, kMissingWorksheetFolderMessage));
  EXPECT_EQ(resolve_worksheet_path(f_.files, root_, "", false).error(), kBadPath);
}

// Folders nested `count` deep under `base`, each named `name`, made and
// removed through descriptors so that a chain longer than a path may be
// is still cleared away.
class FolderChain {
 public:
  FolderChain(const std::string& base, const std::string& name, int count) : name_(name) {
    fds_.push_back(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < count && fds_.back() >= 0; ++i) {
      if (::mkdirat(fds_.back(), name.c_str(), 0755) != 0) break;
      fds_.push_back(::openat(fds_.back(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
  }
  ~FolderChain() {
    for (std::size_t i = fds_.size(); i-- > 1;) {
      ::close(fds_[i]);
      // Anything the test left in a folder goes with it.
      (void)::unlinkat(fds_[i - 1], name_.c_str(), AT_REMOVEDIR);
    }
    if (!fds_.empty()) ::close(fds_.front());
  }
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;
  int made() const { return static_cast<int>(fds_.size()) - 1; }
  // The deepest folder, for making entries in it.
  int deepest() const { return fds_.back(); }

 private:
  std::string name_;
  std::vector<int> fds_;
};

// Every kind of step a path can meet, with and without must-exist: the
// answer a resolution gives, whichever way it walks.
TEST_F(ResolveTest, AnswersForEveryKindOfStep) {
  testing::TempFolder outside;
  make_folder(f_.dir / "a");
  make_folder(f_.dir / "a/b");
  test::write_file(f_.dir / "a/b/x.orlix", "x");
  test::write_file(f_.dir / "file", "f");
  ASSERT_EQ(::mkfifo((f_.dir / "fifo").c_str(), 0600), 0);
  test::write_file(outside / "x.orlix", "outside");
  ASSERT_EQ(::symlink(outside.path().c_str(), (f_.dir / "a/out").c_str()), 0);
  ASSERT_EQ(::symlink((f_.dir / "a/b").c_str(), (f_.dir / "inside").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "x.orlix").c_str(), (f_.dir / "a/b/sheet.orlix").c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere", (f_.dir / "dangling.orlix").c_str()), 0);
  const std::string too_long_name(256, 'n');

  // Folders of 250-byte names down to just short of the longest path, and
  // one more past it.
  const std::string long_name(250, 'd');
  int fit = 0;
  while (f_.dir.path().size() + (fit + 1) * (long_name.size() + 1) < platform::kMaxPathBytes) ++fit;
  FolderChain chain(f_.dir.path(), long_name, fit + 1);
  ASSERT_EQ(chain.made(), fit + 1);
  std::string fitting;
  for (int i = 0; i < fit; ++i) fitting += (i == 0 ? "" : "/") + long_name;
  const std::string past = fitting + "/" + long_name;
  // The last that fits, and the first whose path would be too long.
  std::string short_tail = "s";
  while (f_.dir.path().size() + 1 + fitting.size() + 1 + short_tail.size() + 1 < platform::kMaxPathBytes) {
    short_tail += 's';
  }
  const std::string longest = fitting + "/" + short_tail;
  const std::string one_byte_more = longest + "s";

  struct Case {
    std::string text;
    bool must_exist;
    std::optional<std::string> want_path;  // none: want_error
    WorkspaceError want_error{};
  };
  const auto ok = [&](std::string text, bool must_exist, std::string path) {
    return Case{std::move(text), must_exist, std::move(path)};
  };
  const auto no = [](std::string text, bool must_exist, WorkspaceError error) {
    return Case{std::move(text), must_exist, std::nullopt, std::move(error)};
  };
  const Case cases[] = {
      ok("", true, f_.dir.path()),
      ok("a", true, f_.dir / "a"),
      ok("a/b/x.orlix", true, f_.dir / "a/b/x.orlix"),
      ok("a\\b/x.orlix", false, f_.dir / "a/b/x.orlix"),
      ok("fifo", true, f_.dir / "fifo"),
      ok("file", true, f_.dir / "file"),
      // Missing steps: refused only where the path must exist.
      no("a/new", true, io(kCannotInspectPath, ENOENT)),
      ok("a/new", false, f_.dir / "a/new"),
      ok("a/new/deeper/x.orlix", false, f_.dir / "a/new/deeper/x.orlix"),
      no("missing/x.orlix", true, io(kCannotInspectPath, ENOENT)),
      // Something that is no folder on the way is not a missing step.
      no("file/x.orlix", false, io(kCannotInspectPath, ENOTDIR)),
      no("file/x.orlix", true, io(kCannotInspectPath, ENOTDIR)),
      no("fifo/x.orlix", false, io(kCannotInspectPath, ENOTDIR)),
      no("a/b/x.orlix/y", false, io(kCannotInspectPath, ENOTDIR)),
      // Links anywhere, pointing in or out, dangling or not.
      no("a/out", true, kLink),
      no("a/out", false, kLink),
      no("a/out/x.orlix", false, kLink),
      no("a/out/missing/x.orlix", false, kLink),
      no("inside/sheet.orlix", false, kLink),
      no("a/b/sheet.orlix", true, kLink),
      no("dangling.orlix", false, kLink),
      no("dangling.orlix", true, kLink),
      // Names and paths longer than the system takes.
      no("a/" + too_long_name, false, io(kCannotInspectPath, ENAMETOOLONG)),
      no("a/" + too_long_name, true, io(kCannotInspectPath, ENAMETOOLONG)),
      no("missing/" + too_long_name, true, io(kCannotInspectPath, ENOENT)),
      ok("missing/" + too_long_name, false, f_.dir / ("missing/" + too_long_name)),
      ok(fitting, true, f_.dir / fitting),
      no(past, true, io(kCannotInspectPath, ENAMETOOLONG)),
      no(past + "/x.orlix", false, io(kCannotInspectPath, ENAMETOOLONG)),
      ok(longest, false, f_.dir / longest),
      no(longest, true, io(kCannotInspectPath, ENOENT)),
      no(one_byte_more, false, io(kCannotInspectPath, ENAMETOOLONG)),
  };
  for (const Case& c : cases) {
    const std::string label = c.text.substr(0, 60) + (c.must_exist ? " (must exist)" : "");
    auto got = resolve(c.text, c.must_exist);
    if (c.want_path) {
      ASSERT_TRUE(got.has_value()) << label << ": " << got.error().message;
      EXPECT_EQ(*got, *c.want_path) << label;
    } else {
      ASSERT_FALSE(got.has_value()) << label;
      EXPECT_EQ(got.error(), c.want_error) << label;
    }
  }
}

TEST_F(ResolveTest, ALinkOnAnyComponentIsRefused) {
  testing::TempFolder outside;
  make_folder(f_.dir / "a");
  make_folder(f_.dir / "a/b");
  test::write_file(outside / "x.orlix", "outside");
  ASSERT_EQ(::symlink(outside.path().c_str(), (f_.dir / "a/out").c_str()), 0);
  ASSERT_EQ(::symlink((f_.dir / "a/b").c_str(), (f_.dir / "inside").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "x.orlix").c_str(), (f_.dir / "a/b/sheet.orlix").c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere", (f_.dir / "dangling.orlix").c_str()), 0);

  EXPECT_EQ(resolve("a/out/x.orlix", false).error(), kLink);
  EXPECT_EQ(resolve("a/out", true).error(), kLink);
  EXPECT_EQ(resolve("inside/sheet.orlix", false).error(), kLink);  // even one that stays inside
  EXPECT_EQ(resolve("a/b/sheet.orlix", true).error(), kLink);
  EXPECT_EQ(resolve("dangling.orlix", false).error(), kLink);
}

TEST_F(ResolveTest, TheOpenedFolderMustStillBeTheFolderThatWasOpened) {
  const std::string moved = f_.dir.path() + ".moved";
  // Moved away: the name no longer exists.
  ASSERT_EQ(::rename(f_.dir.path().c_str(), moved.c_str()), 0);
  EXPECT_EQ(resolve("", true).error(), io(kCannotInspectRoot, ENOENT));
  // A link to it under its name.
  ASSERT_EQ(::symlink(moved.c_str(), f_.dir.path().c_str()), 0);
  EXPECT_EQ(resolve("", true).error(), kRootChanged);
  EXPECT_EQ(resolve("x.orlix", false).error(), kRootChanged);
  // Another folder made under its name.
  ASSERT_EQ(::unlink(f_.dir.path().c_str()), 0);
  make_folder(f_.dir.path());
  EXPECT_EQ(resolve("", true).error(), kRootChanged);
  // The folder back where it was: as good as before.
  ASSERT_EQ(::rmdir(f_.dir.path().c_str()), 0);
  ASSERT_EQ(::rename(moved.c_str(), f_.dir.path().c_str()), 0);
  EXPECT_EQ(resolve("", true), f_.dir.path());
  // A file in its place.
  const std::string kept = f_.dir.path() + ".kept";
  ASSERT_EQ(::rename(f_.dir.path().c_str(), kept.c_str()), 0);
  test::write_file(f_.dir.path(), "file");
  EXPECT_EQ(resolve("", true).error(), kRootChanged);
  ASSERT_EQ(::unlink(f_.dir.path().c_str()), 0);
  ASSERT_EQ(::rename(kept.c_str(), f_.dir.path().c_str()), 0);
}

// Reports one inode as another: what a file system that hands a deleted
// folder's inode to the next new one shows.
class InodeReusingFiles final : public testing::ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;
  void report_as(std::uint64_t inode, std::uint64_t shown) {
    inode_ = inode;
    shown_ = shown;
  }
  platform::OsResult<platform::FileStat> stat_at(int dir, const std::string& path,
                                                 platform::Follow follow) override {
    return reuse(ForwardingFiles::stat_at(dir, path, follow));
  }
  platform::OsResult<platform::FileStat> fstat(int fd) override { return reuse(ForwardingFiles::fstat(fd)); }

 private:
  platform::OsResult<platform::FileStat> reuse(platform::OsResult<platform::FileStat> stat) const {
    if (stat && inode_ != 0 && stat->inode == inode_) stat->inode = shown_;
    return stat;
  }
  std::uint64_t inode_ = 0;
  std::uint64_t shown_ = 0;
};

std::uint64_t inode_of(const std::string& path) {
  struct stat s {};
  EXPECT_EQ(::stat(path.c_str(), &s), 0) << path;
  return s.st_ino;
}

// The birth time a new folder gets differs from the old one's only once the
// clock the file system reads has moved on.
void make_folder_later(const std::string& path) {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  make_folder(path);
}

TEST(RecreatedFolderTest, AFolderMadeAgainWhereTheOpenedOneWasIsRefused) {
  testing::TempFolder parent;
  const std::string opened = parent / "opened";
  make_folder(opened);
  if (!platform::system_files().stat(opened)->created) {
    GTEST_SKIP() << "the file system of " << parent.path() << " keeps no birth times";
  }
  const std::uint64_t old_inode = inode_of(opened);
  InodeReusingFiles files(platform::system_files());
  auto state = load_workspace_state({.files = &files, .recent_file = std::nullopt});
  auto folder = open_workspace_folder(*state, opened);
  ASSERT_TRUE(folder);
  auto send = [&](WorkspaceRequest request) {
    request.root_id = folder->root_id;
    return handle_workspace_request(*state, request);
  };
  ASSERT_TRUE(send({.action = WorkspaceAction::list}));

  ASSERT_EQ(::rmdir(opened.c_str()), 0);
  make_folder_later(opened);
  files.report_as(inode_of(opened), old_inode);
  EXPECT_EQ(error_of(send({.action = WorkspaceAction::list})), kRootChanged);
  EXPECT_EQ(error_of(send({.action = WorkspaceAction::write, .path = "x.orlix", .base64 = "eA=="})),
            kRootChanged);
  EXPECT_FALSE(test::exists(opened + "/x.orlix"));
  // The descriptor walk that follows the path checks tells it apart too.
  OpenedRoot root;
  {
    auto guard = state->data().lock();
    root = (*guard)->roots.at(folder->root_id);
  }
  EXPECT_EQ(error_of(reach_folder(files, root, {}, 0, kCannotListFolder)), kRootChanged);
}

// The same on the real file system, where it hands the inode out again.
TEST(RecreatedFolderTest, ARealFolderMadeAgainWithItsOldInodeIsRefused) {
  testing::TempFolder parent;
  const std::string opened = parent / "opened";
  make_folder(opened);
  if (!platform::system_files().stat(opened)->created) {
    GTEST_SKIP() << "the file system of " << parent.path() << " keeps no birth times";
  }
  WorkspaceFixture f;
  const std::uint64_t root_id = f.open(opened);
  const std::uint64_t old_inode = inode_of(opened);
  bool reused = false;
  for (int attempt = 0; attempt < 5 && !reused; ++attempt) {
    ASSERT_EQ(::rmdir(opened.c_str()), 0);
    make_folder_later(opened);
    reused = inode_of(opened) == old_inode;
  }
  EXPECT_EQ(error_of(f.list(root_id, "")), kRootChanged);
  EXPECT_EQ(error_of(f.write(root_id, "x.orlix", "x")), kRootChanged);
  if (!reused) GTEST_SKIP() << "the file system of " << parent.path() << " gave the new folder another inode";
}

// A folder on the way moved out of the opened folder while the walk holds
// it: what the walk then finds lies elsewhere, and the path given back no
// longer leads there.
TEST_F(ResolveTest, AStepMovedOutsideTheFolderDuringTheWalkIsRefused) {
  testing::TempFolder outside;
  for (const bool must_exist : {true, false}) {
    SCOPED_TRACE(must_exist ? "must exist" : "need not exist");
    make_folder(f_.dir / "a");
    test::write_file(f_.dir / "a/x.orlix", "x");
    bool moved = false;
    f_.files.before(platform::FileOp::stat, platform::path_is(f_.dir / "a/x.orlix"), [&](const std::string&) {
      if (std::exchange(moved, true)) return;
      ASSERT_EQ(::rename((f_.dir / "a").c_str(), (outside / "a").c_str()), 0);
      // Another folder under the name does not make it the same place.
      if (!must_exist) make_folder(f_.dir / "a");
    });
    EXPECT_EQ(error_of(resolve("a/x.orlix", must_exist)), error(kUnsafePath, kLeavesRootMessage));
    EXPECT_TRUE(moved);
    f_.files.clear_rules();
    ASSERT_EQ(::unlink((outside / "a/x.orlix").c_str()), 0);
    ASSERT_EQ(::rmdir((outside / "a").c_str()), 0);
    (void)::rmdir((f_.dir / "a").c_str());
  }
}

// Counts the names the system must look up for the paths it is handed: a
// resolution that looks every step up by its whole path looks up a number
// that grows with the square of the depth.
class LookupCountingFiles final : public testing::ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;
  std::size_t names() const { return names_; }

  platform::OsResult<platform::UniqueFd> open_at(int dir, const std::string& path,
                                                 const platform::OpenOptions& options) override {
    count(path);
    return ForwardingFiles::open_at(dir, path, options);
  }
  platform::OsResult<platform::UniqueFd> open_no_links(int dir, const std::string& path,
                                                       const platform::OpenOptions& options) override {
    count(path);
    return ForwardingFiles::open_no_links(dir, path, options);
  }
  platform::OsResult<platform::FileStat> stat_at(int dir, const std::string& path,
                                                 platform::Follow follow) override {
    count(path);
    return ForwardingFiles::stat_at(dir, path, follow);
  }
  platform::OsResult<std::string> realpath(const std::string& path) override {
    count(path);
    return ForwardingFiles::realpath(path);
  }
  platform::OsResult<platform::FileSystemStat> statfs(const std::string& path) override {
    count(path);
    return ForwardingFiles::statfs(path);
  }
  platform::OsResult<void> rename_at(int old_dir, const std::string& old_path, int new_dir,
                                     const std::string& new_path, platform::Replace replace) override {
    count(old_path);
    count(new_path);
    return ForwardingFiles::rename_at(old_dir, old_path, new_dir, new_path, replace);
  }
  platform::OsResult<void> link_at(int old_dir, const std::string& old_path, int new_dir,
                                   const std::string& new_path) override {
    count(old_path);
    count(new_path);
    return ForwardingFiles::link_at(old_dir, old_path, new_dir, new_path);
  }
  platform::OsResult<void> unlink_at(int dir, const std::string& path, platform::Unlink kind) override {
    count(path);
    return ForwardingFiles::unlink_at(dir, path, kind);
  }
  platform::OsResult<void> mkdir_at(int dir, const std::string& path, unsigned mode) override {
    count(path);
    return ForwardingFiles::mkdir_at(dir, path, mode);
  }

 private:
  void count(std::string_view path) {
    names_ += static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
  }
  std::size_t names_ = 0;
};

TEST(ResolveDepthTest, ADeepPathCostsInProportionToItsDepth) {
  constexpr int kDepth = 1'000;
  testing::TempFolder dir;
  FolderChain chain(dir.path(), "d", kDepth);
  ASSERT_EQ(chain.made(), kDepth);
  std::string deep = "d";
  for (int i = 1; i < kDepth; ++i) deep += "/d";
  ASSERT_EQ(::mkfifo((dir.path() + "/" + deep + "/pipe").c_str(), 0600), 0);

  LookupCountingFiles files(platform::system_files());
  auto state = load_workspace_state({.files = &files, .recent_file = std::nullopt});
  auto folder = open_workspace_folder(*state, dir.path());
  ASSERT_TRUE(folder);
  const std::size_t before = files.names();
  const auto started = std::chrono::steady_clock::now();
  auto send = [&](WorkspaceRequest request) {
    request.root_id = folder->root_id;
    return handle_workspace_request(*state, request);
  };
  auto listing = send({.action = WorkspaceAction::list, .path = deep});
  ASSERT_TRUE(listing) << listing.error().message;
  ASSERT_EQ(std::get<ListingResponse>(*listing).entries.size(), 1u);
  auto saved = send({.action = WorkspaceAction::write, .path = deep + "/x.orlix", .base64 = "eA=="});
  ASSERT_TRUE(saved) << saved.error().message;
  auto read = send({.action = WorkspaceAction::read, .path = deep + "/x.orlix"});
  ASSERT_TRUE(read) << read.error().message;
  auto made = send({.action = WorkspaceAction::mkdir, .path = deep + "/sub"});
  ASSERT_TRUE(made) << made.error().message;

  const auto took = std::chrono::steady_clock::now() - started;
  // Each request walks the depth a few times; looking every step up by its
  // whole path would be some 500,000 names a walk.
  EXPECT_LT(files.names() - before, 60u * kDepth) << files.names() - before;
  EXPECT_LT(took, std::chrono::seconds(2));
  (void)::unlink((dir.path() + "/" + deep + "/x.orlix").c_str());
  (void)::unlink((dir.path() + "/" + deep + "/pipe").c_str());
  (void)::rmdir((dir.path() + "/" + deep + "/sub").c_str());
}

TEST(ResolveMountTest, MountPointsBelowAnOpenedRootAreRefused) {
  WorkspaceFixture f;
  const std::uint64_t root_id = f.open("/");
  OpenedRoot root;
  {
    auto guard = f.state->data().lock();
    root = (*guard)->roots.at(root_id);
  }
  for (std::string_view mounted : {"proc", "sys", "dev"}) {
    Components parts{std::string(mounted)};
    EXPECT_EQ(resolve_in_root(f.files, root, parts, true).error(), kLink) << mounted;
    parts.emplace_back("x.orlix");
    EXPECT_EQ(resolve_in_root(f.files, root, parts, false).error(), kLink) << mounted;
    EXPECT_EQ(reach_folder(f.files, root, parts, 1, kCannotListFolder).error(), kLink) << mounted;
  }
}

// Runs `body` in a child with a mount namespace of its own and a tmpfs
// mounted at `at`; its exit code, or nothing where the system does not
// permit a namespace.
std::optional<int> with_tmpfs_at(const std::string& at, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    if (::mount("none", at.c_str(), "tmpfs", 0, nullptr) != 0) ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return 99;
  if (WEXITSTATUS(status) == 77) return std::nullopt;
  return WEXITSTATUS(status);
}

TEST(ResolveMountTest, ATmpfsMountedInsideTheFolderIsAJunctionButMayBeOpenedItself) {
  WorkspaceFixture f;
  make_folder(f.dir / "mnt");
  auto code = with_tmpfs_at(f.dir / "mnt", [&]() -> int {
    int failures = 0;
    const std::uint64_t root_id = f.open_dir();
    auto refused = [](const WorkspaceResult<WorkspaceResponse>& r) { return !r && r.error() == kLink; };
    if (!refused(f.list(root_id, "mnt"))) failures |= 1;
    if (!refused(f.write(root_id, "mnt/x.orlix", "x"))) failures |= 2;
    auto listing = f.list(root_id, "");
    if (!listing || !std::get<ListingResponse>(*listing).entries.empty()) failures |= 4;
    // The mounted folder opened by itself is an ordinary opened folder.
    const std::uint64_t inner = f.open(f.dir / "mnt");
    if (!f.write(inner, "x.orlix", "x")) failures |= 8;
    if (!f.list(inner, "")) failures |= 16;
    return failures;
  });
  if (!code) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace orlix::workspace
