// Saves killed at random moments by another program (fake_saver): the
// worksheet always holds one written version whole, and the next save of
// it here removes what the killed one left.

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/workspace/recovery_copies.hpp"
#include "core/workspace/workspace_test_support.hpp"
#include "platform/process.hpp"
#include "testing/fake_programs/saver_content.hpp"

namespace orlix::workspace {
namespace {

using test::expect_answer;
using test::names_starting;
using test::read_file;
using test::WorkspaceFixture;
using test::write_file;

// Reads lines from the saver until it reported `saves` saves (or, with a
// step, until it stopped there), then kills it where it is: somewhere inside
// its next save.
void kill_saver_after(const std::string& folder, std::size_t size, int saves, const std::string& step = "") {
  std::vector<std::string> arguments = {folder, "w.orlix", std::to_string(size)};
  if (!step.empty()) arguments.push_back(step);
  auto child = platform::ChildProcess::spawn({.program = ORLIX_FAKE_SAVER,
                                              .arguments = arguments,
                                              .stdin_mode = platform::Stdio::pipe,
                                              .stdout_mode = platform::Stdio::pipe,
                                              .stderr_mode = platform::Stdio::inherit});
  ASSERT_TRUE(child) << child.error().message;
  platform::UniqueFd out = child->take_stdout();
  int seen = 0;
  bool stopped = false;
  std::string line;
  char c = 0;
  while ((step.empty() ? seen < saves : !stopped) && ::read(out.get(), &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (!step.empty()) {
      ASSERT_EQ(line, "stopped " + step);
      stopped = true;
      break;
    }
    ASSERT_TRUE(line.starts_with("saved ")) << line;
    ++seen;
    line.clear();
  }
  ASSERT_TRUE(step.empty() ? seen == saves : stopped) << "the saver stopped early";
  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, platform::ExitStatus::signalled(SIGKILL));
}

TEST(KilledSaveTest, AWorksheetIsAlwaysAWholeVersionAndTheNextSaveClearsUp) {
  WorkspaceFixture f;
  const std::string key = recovery_key("w.orlix", "w.orlix");
  write_file(f.dir / "w.orlix", testing::saver_content(0, 1));
  const auto root = f.open_dir();
  // Sizes and save counts vary, so the kill lands at other steps of a save.
  const std::size_t sizes[] = {1, 4'096, 65'536, 300'000, 1'048'576, 2'500'000};
  int left_behind = 0;
  for (int round = 0; round < 18; ++round) {
    SCOPED_TRACE(round);
    const std::size_t size = sizes[round % std::size(sizes)];
    kill_saver_after(f.dir.path(), size, 1 + round % 5);
    const std::string bytes = read_file(f.dir / "w.orlix");
    const unsigned long version = testing::saver_version(bytes);
    ASSERT_GT(version, 0u) << bytes.substr(0, 40);
    EXPECT_TRUE(bytes == testing::saver_content(version, size)) << "version " << version << " is not whole";

    if (!names_starting(f.dir.path(), ".w.orlix.").empty() ||
        !names_starting(f.dir / ".orlix-recovery", "." + key).empty()) {
      ++left_behind;
    }
    const auto current = expect_answer<FileResponse>(f.read(root, "w.orlix"));
    ASSERT_TRUE(f.write(root, "w.orlix", testing::saver_content(1'000 + round, 1), current.revision));
    EXPECT_TRUE(names_starting(f.dir.path(), ".w.orlix.").empty());
    EXPECT_TRUE(names_starting(f.dir / ".orlix-recovery", "." + key).empty());
  }
  // Some kills land between the saves, the others inside one.
  RecordProperty("left_behind", left_behind);
}

// Killed at the steps that leave a file behind: the staged file, the
// recovery copy's temporary, the staged name of a new worksheet already
// linked into place.
TEST(KilledSaveTest, TheNextSaveRemovesWhatASaveKilledAtEachStepLeft) {
  struct Case {
    std::string step;
    bool exists_before;  // a worksheet to replace, or none yet
    std::string left;    // the folder, relative, where the leftover lies
  };
  const Case cases[] = {{"staged", true, ""}, {"copy", true, ".orlix-recovery"}, {"linked", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    WorkspaceFixture f;
    const std::string key = recovery_key("w.orlix", "w.orlix");
    if (c.exists_before) write_file(f.dir / "w.orlix", testing::saver_content(0, 1));
    kill_saver_after(f.dir.path(), 100'000, 0, c.step);
    const std::string bytes = read_file(f.dir / "w.orlix");
    if (c.step == "linked") {
      EXPECT_TRUE(bytes == testing::saver_content(1, 100'000));  // saved, all but the clean-up
    } else {
      EXPECT_EQ(bytes, testing::saver_content(0, 1));
    }
    const std::string prefix = c.left.empty() ? ".w.orlix." : "." + key + ".";
    const std::string folder = c.left.empty() ? f.dir.path() : f.dir / c.left;
    ASSERT_EQ(names_starting(folder, prefix).size(), 1u);

    const auto root = f.open_dir();
    const auto current = expect_answer<FileResponse>(f.read(root, "w.orlix"));
    ASSERT_TRUE(f.write(root, "w.orlix", "mine", current.revision));
    EXPECT_TRUE(names_starting(f.dir.path(), ".w.orlix.").empty());
    EXPECT_TRUE(names_starting(f.dir / ".orlix-recovery", "." + key).empty());
    EXPECT_EQ(read_file(f.dir / "w.orlix"), "mine");
  }
}

}  // namespace
}  // namespace orlix::workspace
