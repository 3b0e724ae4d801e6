// Saves that another run of the program began and never ended (it was
// killed) leave their staged file and their recovery copy's temporary file
// behind; the next save of the worksheet clears them, and nothing else.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files/files_test_support.hpp"
#include "core/files/staged_save.hpp"
#include "platform/process.hpp"

namespace orlix::files {
namespace {

using test::exists;
using test::FilesFixture;
using test::list_names;
using test::read_file;
using test::revision_of;
using test::write_file;

// Starts the save child on the worksheet, waits until it says it stopped
// where asked, and kills it there.
void kill_child_while(const std::string& worksheet, const std::string& where) {
  auto child = platform::ChildProcess::spawn({.program = ORLIX_FILES_SAVE_CHILD,
                                              .arguments = {worksheet, where},
                                              .stdin_mode = platform::Stdio::pipe,
                                              .stdout_mode = platform::Stdio::pipe,
                                              .stderr_mode = platform::Stdio::inherit});
  ASSERT_TRUE(child) << child.error().message;
  platform::UniqueFd out = child->take_stdout();
  std::string said;
  char c = 0;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') said += c;
  ASSERT_EQ(said, where);
  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, platform::ExitStatus::signalled(SIGKILL));
}

std::vector<std::string> names_starting(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& name : list_names(folder)) {
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

std::vector<std::string> names_ending(const std::string& folder, std::string_view suffix) {
  std::vector<std::string> out;
  for (const std::string& name : list_names(folder)) {
    if (name.ends_with(suffix)) out.push_back(name);
  }
  return out;
}

TEST(KilledSave, TheNextSaveRemovesWhatAKilledSaveLeft) {
  for (const std::string where : {"staged", "committing"}) {
    SCOPED_TRACE(where);
    FilesFixture f;
    const std::string sheet = f.dir / "sheet.orlix";
    const std::string recovery = f.dir / ".orlix-recovery";
    write_file(sheet, "v0");
    kill_child_while(sheet, where);

    // What the killed save left behind.
    ASSERT_EQ(names_starting(f.dir.path(), ".orlix-save-").size(), 1u);
    if (where == "committing") {
      ASSERT_EQ(names_ending(recovery, ".tmp").size(), 1u);
    }
    EXPECT_EQ(read_file(sheet), "v0");

    const std::string token = f.open("sheet.orlix", "v0");
    ASSERT_TRUE(f.send(R"({"action":"ready"})"));
    auto saved = f.save(token, revision_of("v0"), "v1");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(read_file(sheet), "v1");
    EXPECT_TRUE(names_starting(f.dir.path(), ".orlix-save-").empty());
    EXPECT_TRUE(names_ending(recovery, ".tmp").empty());
    // The one recovery copy is this save's, holding what it replaced.
    const auto copies = names_ending(recovery, ".bak");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_file(recovery + "/" + copies[0]), "v0");
  }
}

// Two worksheets in one folder, saved at once with their chunks
// interleaved, while a killed save of a third run lies in the folder: each
// begin_write clears only the foreign leftover, never the other save's
// staged file, and both commit.
TEST(KilledSave, SavesInProgressOfThisRunAreNeverTouched) {
  FilesFixture f;
  const std::string a_path = f.dir / "a.orlix";
  write_file(a_path, "a0");
  kill_child_while(a_path, "staged");
  const auto leftover = names_starting(f.dir.path(), ".orlix-save-");
  ASSERT_EQ(leftover.size(), 1u);

  // Things with a leftover's name that are not regular files stay, and a
  // link is never followed to what it names.
  const std::string outside = f.dir / "outside.txt";
  write_file(outside, "not ours");
  const std::string link_name = f.dir / ".orlix-save-write-1-2-3.tmp";
  ASSERT_EQ(::symlink(outside.c_str(), link_name.c_str()), 0);
  const std::string folder_name = f.dir / ".orlix-save-write-4-5-6.tmp";
  ASSERT_EQ(::mkdir(folder_name.c_str(), 0700), 0);

  const std::string a = f.open("a.orlix", "a0");
  const std::string b = f.open("b.orlix", "b0");
  ASSERT_TRUE(f.send(R"({"action":"ready"})"));
  const std::string a_new(600'000, 'A');
  const std::string b_new(500'000, 'B');

  auto a_started = f.begin(a, revision_of("a0"), a_new.size());
  ASSERT_TRUE(a_started) << a_started.error().message;
  const std::string a_write = (*a_started)["writeToken"];
  EXPECT_FALSE(exists(f.dir / leftover[0]));
  ASSERT_TRUE(f.chunk(a_write, 0, std::string_view(a_new).substr(0, kMaxChunkBytes)));

  auto b_started = f.begin(b, revision_of("b0"), b_new.size());
  ASSERT_TRUE(b_started) << b_started.error().message;
  const std::string b_write = (*b_started)["writeToken"];
  EXPECT_TRUE(exists(f.dir / (".orlix-save-" + a_write + ".tmp")));

  for (std::uint64_t at = 0; at < std::max(a_new.size(), b_new.size()); at += kMaxChunkBytes) {
    if (at < b_new.size()) {
      ASSERT_TRUE(f.chunk(b_write, at, std::string_view(b_new).substr(at, kMaxChunkBytes)));
    }
    const std::uint64_t a_at = at + kMaxChunkBytes;
    if (a_at < a_new.size()) {
      ASSERT_TRUE(f.chunk(a_write, a_at, std::string_view(a_new).substr(a_at, kMaxChunkBytes)));
    }
  }
  auto b_saved = f.commit(b_write);
  ASSERT_TRUE(b_saved) << b_saved.error().message;
  auto a_saved = f.commit(a_write);
  ASSERT_TRUE(a_saved) << a_saved.error().message;
  EXPECT_EQ(read_file(a_path), a_new);
  EXPECT_EQ(read_file(f.dir / "b.orlix"), b_new);

  EXPECT_EQ(read_file(outside), "not ours");
  struct stat st {};
  ASSERT_EQ(::lstat(link_name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(folder_name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(names_starting(f.dir.path(), ".orlix-save-"),
            (std::vector<std::string>{".orlix-save-write-1-2-3.tmp", ".orlix-save-write-4-5-6.tmp"}));
}

// Only this worksheet's recovery temporaries go: another worksheet of the
// folder may have its own, and names that merely look alike stay.
TEST(KilledSave, RecoveryTemporariesOfOtherWorksheetsStay) {
  FilesFixture f;
  const std::string token = f.open("sheet.orlix", "v0");
  ASSERT_TRUE(f.send(R"({"action":"ready"})"));
  const std::string recovery = f.dir / ".orlix-recovery";
  ASSERT_EQ(::mkdir(recovery.c_str(), 0700), 0);
  const std::string mine = recovery_name_hash(f.dir / "sheet.orlix");
  const std::string theirs = recovery_name_hash(f.dir / "other.orlix");
  const std::string stamp(32, '7');
  const std::vector<std::string> stay = {"." + theirs + "." + stamp + ".tmp", "." + mine + ".x.tmp",
                                         mine + "." + stamp + ".tmp"};
  for (const std::string& name : stay) write_file(recovery + "/" + name, "t");
  write_file(recovery + "/." + mine + "." + stamp + ".tmp", "killed");

  ASSERT_TRUE(f.save(token, revision_of("v0"), "v1"));
  const auto copies = names_ending(recovery, ".bak");
  ASSERT_EQ(copies.size(), 1u);
  std::vector<std::string> want = stay;
  want.push_back(copies[0]);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(list_names(recovery), want);
}

}  // namespace
}  // namespace orlix::files
