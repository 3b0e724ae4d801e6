// Files::open_no_links, in both of its realisations: openat2 where the
// kernel has it, and the component walk kept for kernels without it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.hpp"
#include "testing/folder_swapper.hpp"
#include "testing/os_result_code.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::platform {
namespace {

using orlix::testing::code_of;

// Makes or overwrites a file through raw system calls, so the fixture does not lean on the open
// being tested. A failed ASSERT leaves just this helper and SetUp carries on, but GoogleTest then
// skips the test body.
void write_text(const std::string& path, std::string_view text) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.valid()) << path;
  ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Reads at most 256 bytes from offset 0 with pread, so the descriptor's own position stays put. A
// failed read gives an empty string, which then fails the comparison with "real".
std::string read_text(Files& files, int fd) {
  std::string out(256, '\0');
  auto n = files.pread(fd, std::as_writable_bytes(std::span(out)), 0);
  out.resize(n ? *n : 0);
  return out;
}

struct Realisation {
  const char* name;
  Files& (*files)();
};

// Builds two folders with the same tail, sub/sheet.orlix, holding "real" and "other". Because
// linked leads to other, following that link would succeed and read "other", so a wrong open shows
// up in the contents and not as a missing file.
class OpenNoLinks : public ::testing::TestWithParam<Realisation> {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "real/sub").c_str(), 0700), 0);
    write_text(dir / "real/sub/sheet.orlix", "real");
    ASSERT_EQ(::mkdir((dir / "other").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "other/sub").c_str(), 0700), 0);
    write_text(dir / "other/sub/sheet.orlix", "other");
    ASSERT_EQ(::symlink((dir / "other").c_str(), (dir / "linked").c_str()), 0);
    // A relative link target is resolved from the folder holding the link, so alias.orlix leads to
    // real/sub/sheet.orlix, and dangling below to real/sub/nowhere, which does not exist.
    ASSERT_EQ(::symlink("sheet.orlix", (dir / "real/sub/alias.orlix").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "real/sub/dangling").c_str()), 0);
  }

  Files& files() { return GetParam().files(); }
  testing::TempFolder dir;
};

TEST_P(OpenNoLinks, ReachesFilesWithNoLinkOnTheWay) {
  auto absolute = files().open_no_links(kCurrentFolder, dir / "real/sub/sheet.orlix", {});
  ASSERT_TRUE(absolute) << absolute.error().message;
  EXPECT_EQ(read_text(files(), absolute->get()), "real");
  EXPECT_TRUE(::fcntl(absolute->get(), F_GETFD) & FD_CLOEXEC);

  // Relative to a folder descriptor, with "." and repeated separators skipped.
  auto folder = files().open_no_links(kCurrentFolder, dir / "real", {.directory = true, .path_only = true});
  ASSERT_TRUE(folder) << folder.error().message;
  // The walk splits this into ".", "sub", "" and "sheet.orlix" and keeps two names; the O_PATH
  // descriptor of real is enough to start from.
  auto relative = files().open_no_links(folder->get(), "./sub//sheet.orlix", {});
  ASSERT_TRUE(relative) << relative.error().message;
  EXPECT_EQ(read_text(files(), relative->get()), "real");

  // An absolute path does not depend on the folder given.
  EXPECT_TRUE(files().open_no_links(folder->get(), dir / "other/sub/sheet.orlix", {}));
  // A path of no names is the folder it starts from.
  auto root = files().open_no_links(kCurrentFolder, "/", {.directory = true, .path_only = true});
  ASSERT_TRUE(root);
  EXPECT_EQ(files().fstat(root->get())->inode, files().stat("/")->inode);
  auto same = files().open_no_links(folder->get(), ".", {.directory = true, .path_only = true});
  ASSERT_TRUE(same);
  EXPECT_EQ(files().fstat(same->get())->inode, files().fstat(folder->get())->inode);
}

TEST_P(OpenNoLinks, RefusesALinkAnywhereAndSaysWhy) {
  struct Case {
    std::string path;
    OpenOptions options;
    int error_number;
  };
  // Both realisations must give the same number for each row. The empty path and the ".." rows are
  // refused before any system call. A dangling link under O_EXCL gives EEXIST because the name
  // itself is taken, and no_follow with path_only must still give ELOOP, although a plain open
  // with those flags would hand out the link.
  const Case cases[] = {
      {dir / "linked/sub/sheet.orlix", {}, ELOOP},
      {dir / "linked/sub/sheet.orlix", {.path_only = true}, ELOOP},
      {dir / "linked", {.directory = true, .path_only = true}, ELOOP},
      {dir / "linked/sub", {.directory = true}, ELOOP},
      {dir / "real/sub/alias.orlix", {}, ELOOP},
      {dir / "real/sub/alias.orlix", {.path_only = true}, ELOOP},
      {dir / "real/sub/alias.orlix", {.no_follow = true, .path_only = true}, ELOOP},
      {dir / "real/sub/alias.orlix", {.access = Access::write, .truncate = true}, ELOOP},
      // Creating never creates a link's target.
      {dir / "real/sub/dangling", {.access = Access::write, .create = Create::if_missing}, ELOOP},
      {dir / "real/sub/dangling", {.access = Access::write, .create = Create::exclusive}, EEXIST},
      // /proc/self is a link, and so is every descriptor's entry under it.
      {"/proc/self/fd/0", {}, ELOOP},
      {dir / "real/sub/sheet.orlix/x", {}, ENOTDIR},
      {dir / "real/missing/sheet.orlix", {}, ENOENT},
      {dir / "real/sub/../sub/sheet.orlix", {}, EINVAL},
      {"..", {.directory = true}, EINVAL},
      {"", {}, ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_of(files().open_no_links(kCurrentFolder, c.path, c.options)), c.error_number) << c.path;
  }
  struct stat st {};
  EXPECT_NE(::lstat((dir / "real/sub/nowhere").c_str(), &st), 0);
  // The links themselves are still there, untouched.
  EXPECT_EQ(::lstat((dir / "real/sub/alias.orlix").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  auto real = files().open_no_links(kCurrentFolder, dir / "real", {.directory = true, .path_only = true});
  ASSERT_TRUE(real);
  // The ".." is found while the path is split, before linked is looked up, hence EINVAL and not
  // ELOOP.
  EXPECT_EQ(code_of(files().open_no_links(real->get(), "../linked/sub/sheet.orlix", {})), EINVAL);
  EXPECT_EQ(code_of(files().open_no_links(real->get(), "sub/alias.orlix", {})), ELOOP);
}

TEST_P(OpenNoLinks, CreatesOnlyTheLastName) {
  auto created = files().open_no_links(kCurrentFolder, dir / "real/sub/new.orlix",
                                       {.access = Access::read_write, .create = Create::exclusive, .mode = 0600});
  ASSERT_TRUE(created) << created.error().message;
  // A usual umask such as 022 takes nothing from this mode: 0600 & ~022 is still 0600.
  EXPECT_EQ(files().fstat(created->get())->mode, 0600u);
  EXPECT_TRUE(::fcntl(created->get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(code_of(files().open_no_links(kCurrentFolder, dir / "real/sub/new.orlix",
                                          {.access = Access::write, .create = Create::exclusive})),
            EEXIST);
  EXPECT_EQ(code_of(files().open_no_links(kCurrentFolder, dir / "linked/sub/new.orlix",
                                          {.access = Access::write, .create = Create::if_missing})),
            ELOOP);
  // linked leads to other, so a create that followed it would have left new.orlix there.
  struct stat st {};
  EXPECT_NE(::lstat((dir / "other/sub/new.orlix").c_str(), &st), 0);
}

// A neighbour swaps the middle folder "real/sub" for a link to another
// folder that holds a file of the same name, and back, as fast as it can,
// while this thread opens the path. Each open either reaches the real file
// or fails with ELOOP; it never reaches the other one.
TEST_P(OpenNoLinks, AFolderSwappedForALinkIsNeverFollowed) {
  const std::string sub = dir / "real/sub";
  const std::string swap = dir / "real/swap";
  ASSERT_EQ(::symlink((dir / "other/sub").c_str(), swap.c_str()), 0);

  testing::FolderSwapper neighbour(sub, swap);
  int reached = 0;
  int refused = 0;
  // Stops at the first failing round, so a broken open does not report up to 20,000 of them.
  for (int i = 0; i < 20'000 && !HasFailure(); ++i) {
    auto fd = files().open_no_links(kCurrentFolder, sub + "/sheet.orlix", {});
    if (fd) {
      ++reached;
      // In the walk, once sub is opened its descriptor keeps naming that folder, so a swap before
      // the last step changes nothing; the contents prove which folder was reached.
      EXPECT_EQ(read_text(files(), fd->get()), "real");
    } else {
      ++refused;
      EXPECT_EQ(fd.error().code, ELOOP) << fd.error().message;
    }
  }
  EXPECT_GT(neighbour.stop(), 0);
  EXPECT_GT(reached, 0);
  // Not asserted: whether an open meets the link is a matter of timing, and a run without one is
  // no error.
  RecordProperty("refused", refused);
}

// The openat2 run falls back to the walk when the kernel answers ENOSYS, so there both runs test
// the walk; the second object walks whatever the kernel offers. The last argument turns name into
// the test suffix, which may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Realisations, OpenNoLinks,
                         ::testing::Values(Realisation{"openat2", &system_files},
                                           Realisation{"walk", &system_files_walking_components}),
                         [](const auto& info) { return std::string(info.param.name); });

// fstatfs answers for the descriptor and not for a path, and an O_PATH descriptor is enough for
// it.
TEST(OpenNoLinksFileSystem, FstatfsReportsTheFileSystemOfTheOpenFile) {
  auto proc = system_files().open_no_links(kCurrentFolder, "/proc/version", {.path_only = true});
  ASSERT_TRUE(proc) << proc.error().message;
  auto fs = system_files().fstatfs(proc->get());
  ASSERT_TRUE(fs);
  EXPECT_EQ(fs->type, 0x9FA0u);  // procfs
  EXPECT_EQ(code_of(system_files().fstatfs(1 << 20)), EBADF);
}

}  // namespace
}  // namespace orlix::platform
