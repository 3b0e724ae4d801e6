/*
 * Tests the recent-folders list at two levels: its text and its in-memory order are checked
 * directly, while loading and saving run against real files in temporary folders. Most round trips
 * save and then load the same path, so reader and writer check each other. Failures come from
 * wrapping the system files in a fault injector that makes a chosen operation fail on matching
 * paths. The last test puts obstacles at the temporary name and runs the save on a second thread,
 * so a save that blocks shows up as a failure rather than a hang.
 */
#include "core/workspace/recent_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include "core/workspace/sha256_hex.hpp"
#include "core/workspace/workspace_test_support.hpp"

namespace orlix::workspace {
namespace {

using test::io;
using test::read_file;
using test::write_file;

// Builds the file text by hand rather than with recent_folders_text, so the loading tests do not
// lean on the writer. Records run from w0 upwards, and a count of 0 gives "[]".
std::string records_text(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    const std::string path = "/home/u/w" + std::to_string(i);
    text += R"({"id":")" + sha256_hex(path) + R"(","path":")" + path + R"("})";
  }
  return text + "]";
}

TEST(RecentFoldersTest, WhatTheReaderAcceptsAndRefuses) {
  struct Case {
    std::string_view text;
    std::optional<std::vector<RecentRecord>> want;  // none: refused
  };
  // One bad record refuses the whole list, even after a good one, and a repeated key refuses it
  // even inside a value the reader would skip. The path with an escaped NUL is built with an
  // explicit length of 4, since a plain literal would end at the NUL and give "/x".
  const Case cases[] = {
      {"[]", std::vector<RecentRecord>{}},
      {" \t\r\n[ ] \n", std::vector<RecentRecord>{}},
      {R"([{"id":"a","path":"/x"}])", std::vector<RecentRecord>{{"a", "/x"}}},
      {R"([{"path":"/x","extra":[1,2],"id":"a"}])", std::vector<RecentRecord>{{"a", "/x"}}},
      {R"([["a","/x"],{"id":"b","path":"/y"}])", std::vector<RecentRecord>{{"a", "/x"}, {"b", "/y"}}},
      {R"([{"id":"a","path":"/x\u0000y"}])", std::vector<RecentRecord>{{"a", std::string("/x\0y", 4)}}},
      {R"([{"id":"a"}])", std::nullopt},
      {R"([{"id":"a","path":"/x"},{"id":"b"}])", std::nullopt},
      {R"([{"id":"a","path":5}])", std::nullopt},
      {R"([{"id":"a","path":"/x","path":"/y"}])", std::nullopt},
      {R"([{"id":"a","path":"/x","extra":{"k":1,"k":2}}])", std::nullopt},
      {R"([["a"]])", std::nullopt},
      {R"([["a","/x","more"]])", std::nullopt},
      {R"([] [])", std::nullopt},
      {R"([]x)", std::nullopt},
      {R"({"id":"a","path":"/x"})", std::nullopt},
      {"\xEF\xBB\xBF[]", std::nullopt},
      {"", std::nullopt},
      {R"([{"id":"a","path":"/x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_recent_folders(c.text);
    // An empty list is still a wanted value, so "[]" must be accepted; only nullopt means refused.
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got.has_value()) << c.text;
    }
  }
}

TEST(RecentFoldersTest, TheFileIsWrittenCompactlyAndReadBack) {
  const std::vector<RecentRecord> list = {{"a", "/x \"y\""}, {"b", "/\u00E9"}};
  EXPECT_EQ(recent_folders_text(list), R"([{"id":"a","path":"/x \"y\""},{"id":"b","path":"/é"}])");
  EXPECT_EQ(recent_folders_text({}), "[]");
  testing::TempFolder dir;
  // Two parents are missing here, so the save has to make "deep" before "deep/er".
  const std::string path = dir / "deep/er/recent-folders.json";
  ASSERT_TRUE(save_recent_folders(platform::system_files(), path, list));
  EXPECT_EQ(load_recent_folders(platform::system_files(), path), list);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "deep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(test::list_names(dir / "deep/er"), std::vector<std::string>{"recent-folders.json"});
}

TEST(RecentFoldersTest, LoadingKeepsTwelveAndIgnoresWhatItCannotUse) {
  testing::TempFolder dir;
  platform::Files& files = platform::system_files();
  const std::string path = dir / "recent-folders.json";
  EXPECT_TRUE(load_recent_folders(files, path).empty());  // no file

  write_file(path, records_text(20));
  // The loader cuts the list from the end, so of w0 to w19 the first twelve, w0 to w11, stay.
  auto twenty = load_recent_folders(files, path);
  ASSERT_EQ(twenty.size(), 12u);
  EXPECT_EQ(twenty[0].path, "/home/u/w0");
  EXPECT_EQ(twenty[11].path, "/home/u/w11");

  // Valid JSON of 70,000 bytes is over the limit; 65,536 bytes are not.
  std::string big = records_text(1);
  // The spaces go inside the array, before its closing bracket, so the text stays valid JSON and
  // size alone can be the reason it is refused.
  const std::string padded = big.substr(0, big.size() - 1) + std::string(70'000, ' ') + "]";
  write_file(path, padded);
  EXPECT_TRUE(load_recent_folders(files, path).empty());
  // Pads to exactly 65,536 bytes. The loader's buffer has room for one byte more, which is how it
  // tells a full-sized file from the 65,537 bytes written next.
  write_file(path, big + std::string(kMaxRecentFileBytes - big.size(), ' '));
  EXPECT_EQ(load_recent_folders(files, path).size(), 1u);
  write_file(path, big + std::string(kMaxRecentFileBytes - big.size() + 1, ' '));
  EXPECT_TRUE(load_recent_folders(files, path).empty());

  write_file(path, R"([{"id":"a","path":"/x"},{"id":"b"}])");
  EXPECT_TRUE(load_recent_folders(files, path).empty());
  write_file(path, R"([["a","/x"]])");
  EXPECT_EQ(load_recent_folders(files, path), (std::vector<RecentRecord>{{"a", "/x"}}));

  // Neither a folder nor a FIFO under the name holds up or breaks the start.
  ::unlink(path.c_str());
  // With no writer on the FIFO a blocking open would wait; the loader opens without blocking, then
  // turns the FIFO away by its file type.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_TRUE(load_recent_folders(files, path).empty());
  ::unlink(path.c_str());
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_TRUE(load_recent_folders(files, path).empty());

  platform::FaultInjectingFiles faulty(files);
  ::rmdir(path.c_str());
  write_file(path, records_text(2));
  // The file holds two good records and can be opened, so the empty list comes from the failed
  // read.
  faulty.fail(platform::FileOp::read, platform::any_path(), EIO);
  EXPECT_TRUE(load_recent_folders(faulty, path).empty());
}

TEST(RecentFoldersTest, RememberingPutsAFolderFirstOnceAndKeepsTwelve) {
  std::vector<RecentRecord> list;
  // Thirteen folders go in, w0 to w12, so the oldest, w0, falls off the end and w1 becomes the
  // last.
  for (int i = 0; i < 13; ++i) ASSERT_TRUE(remember_folder(list, "/w" + std::to_string(i)));
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front().path, "/w12");
  EXPECT_EQ(list.back().path, "/w1");
  // w5 is already listed: its old record is erased before the new one goes in front, so the size
  // stays 12 and no other folder is pushed out.
  ASSERT_TRUE(remember_folder(list, "/w5"));
  EXPECT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front(), (RecentRecord{sha256_hex("/w5"), "/w5"}));
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const RecentRecord& r) { return r.path == "/w5"; }), 1);
  // A path that is not UTF-8 could not be written as text: left out.
  const auto before = list;
  // 0xC3 opens a two-byte sequence that never gets its second byte.
  EXPECT_FALSE(remember_folder(list, "/bad\xC3"));
  EXPECT_EQ(list, before);
}

TEST(RecentFoldersTest, NamesAreLastComponentsAsText) {
  EXPECT_EQ(folder_display_name("/home/u/work"), "work");
  EXPECT_EQ(folder_display_name("/"), "Local drive");
  EXPECT_EQ(folder_display_name("/a/\xFF"), "\uFFFD");
  EXPECT_EQ(recent_folder_entries({{"i", "/x/y"}, {"j", "/"}}),
            (std::vector<RecentFolder>{{"i", "y"}, {"j", "Local drive"}}));
}

// Every step of the save can fail: the error names it, the old list file
// stays whole, and no temporary file is left.
TEST(RecentFoldersTest, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  const std::vector<RecentRecord> old_list = {{"o", "/old"}};
  const std::vector<RecentRecord> new_list = {{"n", "/new"}, {"o", "/old"}};
  struct Step {
    platform::FileOp op;
    std::string_view match;  // ends the path
  };
  // In the order the save performs them. The suffix ".json.tmp" keeps the fsync fault on the
  // temporary file, away from the later flush of the folder.
  const Step steps[] = {
      {platform::FileOp::mkdir, "sub"},        {platform::FileOp::open, ".json.tmp"},
      {platform::FileOp::write, ".json.tmp"},  {platform::FileOp::fsync, ".json.tmp"},
      {platform::FileOp::rename, ".json.tmp"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(platform::to_string(step.op)));
    testing::TempFolder dir;
    // mkdir is reached only when the parent is missing, so this step starts without an old list
    // and skips the checks on it.
    const bool fresh_folder = step.op == platform::FileOp::mkdir;
    const std::string path = fresh_folder ? dir / "sub/recent-folders.json" : dir / "recent-folders.json";
    if (!fresh_folder) {
      // Saved through the plain system files, before the fault is set up, so that only the second
      // save can fail.
      ASSERT_TRUE(save_recent_folders(platform::system_files(), path, old_list));
    }
    platform::FaultInjectingFiles files(platform::system_files());
    files.fail(step.op, platform::path_ends_with(std::string(step.match)), ENOSPC);
    auto saved = save_recent_folders(files, path, new_list);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), io(kCannotRememberRecent, ENOSPC));
    if (!fresh_folder) {
      EXPECT_EQ(load_recent_folders(platform::system_files(), path), old_list);
      // When the open fails no temporary was made; after a later failure the save's guard has to
      // unlink it.
      EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{"recent-folders.json"});
    }
  }
  // The folder flush after the rename may fail: the list is in place.
  testing::TempFolder dir;
  platform::FaultInjectingFiles files(platform::system_files());
  // Matches the folder's own path, so the flush of the temporary file still succeeds and the save
  // gets as far as the rename.
  files.fail(platform::FileOp::fsync, dir.path(), EINVAL);
  EXPECT_TRUE(save_recent_folders(files, dir / "recent-folders.json", new_list));
  EXPECT_EQ(read_file(dir / "recent-folders.json"), recent_folders_text(new_list));
}

// Whatever another program (or a crash) left at the temporary name never
// holds the save nor takes its bytes: a FIFO there would keep an open for
// writing waiting for a reader for good.
TEST(RecentFoldersTest, WhatIsAtTheTemporaryNameNeitherHoldsNorTakesTheSave) {
  const std::vector<RecentRecord> list = {{"n", "/new"}};
  struct Case {
    std::string_view what;
    std::function<void(const std::string& temporary, const std::string& outside)> place;
    std::optional<WorkspaceError> want;  // none: saved
    bool outside_file = false;           // place() made a file elsewhere
  };
  // The save unlinks the name first, which clears a FIFO, link or file. A folder cannot be
  // unlinked, so it survives and the exclusive create answers EEXIST.
  const Case cases[] = {
      {"a FIFO", [](const std::string& t, const std::string&) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); },
       std::nullopt},
      {"a link to a file elsewhere",
       [](const std::string& t, const std::string& outside) {
         write_file(outside, "kept");
         ASSERT_EQ(::symlink(outside.c_str(), t.c_str()), 0);
       },
       std::nullopt, true},
      {"a dangling link",
       [](const std::string& t, const std::string& outside) {
         ASSERT_EQ(::symlink(outside.c_str(), t.c_str()), 0);
       },
       std::nullopt},
      {"a temporary a crash left", [](const std::string& t, const std::string&) { write_file(t, "[{\"id\""); },
       std::nullopt},
      {"a folder", [](const std::string& t, const std::string&) { ASSERT_EQ(::mkdir(t.c_str(), 0700), 0); },
       io(kCannotRememberRecent, EEXIST)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    testing::TempFolder dir;
    testing::TempFolder elsewhere;
    const std::string path = dir / "recent-folders.json";
    const std::string temporary = path + ".tmp";
    const std::string outside = elsewhere / "target";
    c.place(temporary, outside);
    // The async policy matters: a deferred task would not start until get(), and wait_for would
    // never report it ready.
    auto saving =
        std::async(std::launch::async, [&] { return save_recent_folders(platform::system_files(), path, list); });
    if (saving.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let a save that waits for a reader go, so the test ends.
      const int reader = ::open(temporary.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      // The reader must stay open until the save ends. Leaving without it would not help, as the
      // future's destructor also waits for the thread.
      saving.wait();
      if (reader >= 0) ::close(reader);
      ADD_FAILURE() << "the save waited on what was at the temporary name";
      continue;
    }
    auto saved = saving.get();
    if (c.want) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), *c.want);
    } else {
      ASSERT_TRUE(saved) << saved.error().message;
      EXPECT_EQ(read_file(path), recent_folders_text(list));
      EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{"recent-folders.json"});
    }
    // Nothing is written through a link, nor made where one points.
    if (c.outside_file) {
      EXPECT_EQ(read_file(outside), "kept");
    } else {
      // For the dangling link this shows that the save did not create the link's target.
      EXPECT_FALSE(test::exists(outside));
    }
  }
}

}  // namespace
}  // namespace orlix::workspace
