#include "core/workspace/workspace_paths.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "core/workspace/folder_reach.hpp"
#include "core/workspace/workspace_test_support.hpp"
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

// A step whose canonical form lies elsewhere (a bind mount the kernel does
// not mark, say) is refused although it is no link.
TEST_F(ResolveTest, AStepThatResolvesOutsideTheFolderIsRefused) {
  struct Elsewhere : testing::ForwardingFiles {
    using ForwardingFiles::ForwardingFiles;
    std::string root;
    platform::OsResult<std::string> realpath(const std::string& path) override {
      if (path == root + "/a") return std::string("/elsewhere/a");
      return ForwardingFiles::realpath(path);
    }
  } files(platform::system_files());
  files.root = f_.dir.path();
  make_folder(f_.dir / "a");
  auto parts = validate_relative_path("a/x.orlix", false);
  EXPECT_EQ(resolve_in_root(files, root_, *parts, false).error(), error(kUnsafePath, kLeavesRootMessage));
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
