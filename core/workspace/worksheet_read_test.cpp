#include "core/workspace/worksheet_read.hpp"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "core/workspace/workspace_test_support.hpp"

namespace orlix::workspace::test {
namespace {

// The read sizes its buffer from fstat; a worksheet that changes between
// that look and the reads is read as it is when the reads reach it.
TEST(WorksheetReadTest, AWorksheetThatChangesSizeWhileReadIsReadAsItNowIs) {
  const std::string grown = std::string(3, 'a') + std::string(100'000, 'b');
  struct Case {
    const char* what;
    std::string before;
    std::string during;  // written over the file before its first read
  };
  const Case cases[] = {
      {"grown far past the size seen", "aaa", grown},
      {"grown by one byte", "aaa", "aaab"},
      {"shrunk", grown, "aaa"},
      {"emptied", "aaa", ""},
  };
  for (const Case& c : cases) {
    WorkspaceFixture f;
    const auto root = f.open_dir();
    write_file(f.dir / "w.orlix", c.before);
    bool changed = false;
    f.files.before(platform::FileOp::read, platform::path_ends_with("w.orlix"), [&](const std::string&) {
      if (!std::exchange(changed, true)) write_file(f.dir / "w.orlix", c.during);
    });
    const auto file = expect_answer<FileResponse>(f.read(root, "w.orlix"));
    EXPECT_EQ(base::base64_decode(file.base64), c.during) << c.what;
    EXPECT_EQ(file.revision, revision_of(c.during)) << c.what;
  }
}

TEST(WorksheetReadTest, GrowingPastTheLimitOrFailingWhileReadIsRefused) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  write_file(f.dir / "w.orlix", "small");
  bool grown = false;
  f.files.before(platform::FileOp::read, platform::path_ends_with("w.orlix"), [&](const std::string&) {
    if (!std::exchange(grown, true)) write_file(f.dir / "w.orlix", std::string(kMaxWorksheetBytes + 1, 'g'));
  });
  EXPECT_EQ(f.read(root, "w.orlix").error(), error(kTooLarge, kTooLargeMessage));

  // A read that fails after the first has filled the buffer, and one that
  // fails at once.
  for (const int skip : {1, 0}) {
    f.files.clear_rules();
    write_file(f.dir / "w.orlix", "small");
    grown = false;
    f.files.before(platform::FileOp::read, platform::path_ends_with("w.orlix"), [&](const std::string&) {
      if (!std::exchange(grown, true)) write_file(f.dir / "w.orlix", "small and grown");
    });
    f.files.add_fault({.op = platform::FileOp::read,
                       .match = platform::path_ends_with("w.orlix"),
                       .error_number = EIO,
                       .skip = skip});
    EXPECT_EQ(f.read(root, "w.orlix").error(), io(kCannotReadWorksheet, EIO)) << skip;
  }
}

}  // namespace
}  // namespace orlix::workspace::test
