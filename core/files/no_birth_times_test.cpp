// Saves where the file system keeps no birth time (ext4 made with 128-byte
// inodes, NFS version 3, many FUSE file systems), and on such an ext4 only
// whole seconds too. The files double answers stats in that form over this
// machine's own file system, whose renames move the renamed file's
// status-change time just as those file systems' renames do: the time that
// stands in for the birth time.

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/files/files_test_support.hpp"
#include "core/files/staged_save.hpp"

namespace orlix::files {
namespace {

using platform::FileOp;
using test::exists;
using test::FilesFixture;
using test::list_names;
using test::read_file;
using test::replace_by_rename;
using test::revision_of;
using test::rewrite_in_place_keeping_times;
using test::write_file;

struct FileSystemKind {
  std::string_view what;
  platform::StatFacilities stats;
  bool can_swap = true;
};

const FileSystemKind kWithoutBirthTimes[] = {
    {"no birth times", {.birth_times = false}},
    {"no birth times, whole seconds", {.birth_times = false, .fine_times = false}},
    {"no birth times, no swap", {.birth_times = false}, false},
};

// A worksheet opened on a file system of that kind, the page ready.
struct OpenedOn : FilesFixture {
  std::string token;
  std::string sheet = dir / "sheet.orlix";
  std::string recovery = dir / ".orlix-recovery";

  explicit OpenedOn(const FileSystemKind& kind) {
    files.set_stat_facilities(kind.stats);
    if (!kind.can_swap) files.fail(FileOp::exchange, platform::any_path(), EINVAL);
    token = open("sheet.orlix", "v0");
    EXPECT_TRUE(send(R"({"action":"ready"})"));
  }

  std::vector<std::string> copies() {
    std::vector<std::string> out;
    for (const std::string& name : list_names(recovery)) out.push_back(read_file(recovery + "/" + name));
    return out;
  }
};

TEST(NoBirthTimes, SavesInARowEachReplaceTheWorksheet) {
  for (const FileSystemKind& kind : kWithoutBirthTimes) {
    SCOPED_TRACE(kind.what);
    OpenedOn f(kind);
    std::string revision = revision_of("v0");
    for (int i = 1; i <= 12; ++i) {
      const std::string content = "v" + std::to_string(i);
      auto saved = f.save(f.token, revision, content);
      ASSERT_TRUE(saved) << "save " << i << ": " << saved.error().message;
      EXPECT_EQ(read_file(f.sheet), content);
      revision = (*saved)["revision"];
      EXPECT_EQ(revision, revision_of(content));
    }
    // Ten copies, the newest of the content before the last save.
    EXPECT_EQ(f.copies(),
              (std::vector<std::string>{"v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11"}));
    EXPECT_EQ(list_names(f.dir.path()), (std::vector<std::string>{".orlix-recovery", "sheet.orlix"}));
  }
}

TEST(NoBirthTimes, AChangeBetweenTwoSavesIsStillAConflict) {
  struct Case {
    std::string_view what;
    std::function<void(const std::string& sheet)> change;
    std::optional<std::string> want_sheet;  // none: no file at the name
  };
  const Case cases[] = {
      {"rewritten in place", [](const std::string& p) { write_file(p, "theirs"); }, "theirs"},
      {"rewritten in place with the same size and modification time",
       [](const std::string& p) { rewrite_in_place_keeping_times(p, "T1"); }, "T1"},
      {"another file renamed over it", [](const std::string& p) { replace_by_rename(p, "theirs"); }, "theirs"},
      {"removed", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }, std::nullopt},
  };
  for (const FileSystemKind& kind : kWithoutBirthTimes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.what) + ": " + std::string(c.what));
      OpenedOn f(kind);
      auto first = f.save(f.token, revision_of("v0"), "v1");
      ASSERT_TRUE(first) << first.error().message;
      c.change(f.sheet);
      auto second = f.save(f.token, revision_of("v1"), "v2");
      ASSERT_FALSE(second);
      if (c.want_sheet) {
        EXPECT_EQ(second.error(), file_error(kConflict, kConflictMessage));
        EXPECT_EQ(read_file(f.sheet), *c.want_sheet);
      } else {
        // Where the removal left the file's own times as recorded (an unlink
        // within the same whole second, as on a file system with birth
        // times), the look along the path answers first.
        EXPECT_TRUE(second.error() == file_error(kConflict, kConflictMessage) ||
                    second.error() == file_error(kIo, kCannotInspectOnPath))
            << second.error().code << ": " << second.error().message;
        EXPECT_FALSE(exists(f.sheet));
      }
      EXPECT_EQ(f.copies(), std::vector<std::string>{"v0"});
    }
  }
}

// Where the file system cannot swap, the worksheet is moved aside, found to
// be the one the page read, and moved back when the staged file cannot take
// the name: the same worksheet, its status-change time moved by our two
// renames. The next save must not take that for another program's change.
TEST(NoBirthTimes, AWorksheetMovedBackAfterAFailedPlacingSavesNextTime) {
  OpenedOn f({"no birth times, no swap", {.birth_times = false}, false});
  // The first rename naming the worksheet moves it aside, the second places
  // the staged file, the third moves the worksheet back.
  f.files.add_fault({.op = FileOp::rename,
                     .match = platform::path_ends_with("/sheet.orlix"),
                     .error_number = EIO,
                     .skip = 1,
                     .times = 1});
  auto failed = f.save(f.token, revision_of("v0"), "v1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), file_error(kIo, kCannotReplaceWorksheet));
  EXPECT_EQ(read_file(f.sheet), "v0");
  EXPECT_EQ(f.copies(), std::vector<std::string>{"v0"});
  EXPECT_EQ(list_names(f.dir.path()), (std::vector<std::string>{".orlix-recovery", "sheet.orlix"}));

  auto saved = f.save(f.token, revision_of("v0"), "v1");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(read_file(f.sheet), "v1");
  EXPECT_EQ(f.copies(), (std::vector<std::string>{"v0", "v0"}));
}

}  // namespace
}  // namespace orlix::files
