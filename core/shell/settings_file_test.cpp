/*
 * Runs the settings file code on real files in a temporary folder, through a wrapper that logs
 * file calls, makes chosen ones fail and runs hooks before them. The tests go from the path and
 * loading, through the exact bytes, mode and call order of a save, to failures at its steps and
 * the store's locking. The log shows what the finished file cannot, such as flushes and their
 * order. The last test uses a rename hook and the store's waiting observer to make two updates
 * overlap without sleeping.
 */
#include "core/shell/settings_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::shell {
namespace {

using platform::FileOp;
using platform::FaultInjectingFiles;

using Env = std::map<std::string, std::string, std::less<>>;

platform::EnvironmentLookup env_lookup(Env vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

unsigned mode_of(const std::string& path) {
  struct stat s {};
  EXPECT_EQ(::stat(path.c_str(), &s), 0) << path;
  // 07777 keeps the permission, set-id and sticky bits and drops the file type, so the result
  // compares directly with 0600.
  return s.st_mode & 07777;
}

std::vector<std::string> names_in(platform::Files& files, const std::string& folder) {
  std::vector<std::string> out;
  if (auto entries = files.read_dir(folder)) {
    for (const auto& e : *entries) out.push_back(e.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

DesktopSettings with_base_url(std::string url) {
  DesktopSettings s;
  s.baseUrl = std::move(url);
  return s;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  // Members are built in this order: folder_ and path_ are derived from home_, which must come
  // first.
  testing::TempFolder home_;
  const std::string folder_ = home_ / "config/Orlix";
  const std::string path_ = folder_ + "/desktop.json";
  FaultInjectingFiles files_{platform::system_files()};
};

TEST(DesktopSettingsPath, FollowsTheConfigFolder) {
  // The trailing slash must already be gone when config_folder returns, since
  // desktop_settings_path would add another and give "/x/conf//Orlix".
  EXPECT_EQ(desktop_settings_path(env_lookup({{"XDG_CONFIG_HOME", "/x/conf/"}, {"HOME", "/home/u"}})).value(),
            "/x/conf/Orlix/desktop.json");
  EXPECT_EQ(desktop_settings_path(env_lookup({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}})).value(),
            "/home/u/.config/Orlix/desktop.json");
  EXPECT_FALSE(desktop_settings_path(env_lookup({})).has_value());
}

TEST_F(SettingsFileTest, LoadFallsBackToDefaultsSilently) {
  EXPECT_EQ(load_desktop_settings(files_, path_), DesktopSettings{});  // no folder, no file
  EXPECT_EQ(load_desktop_settings(files_, base::fail("no config folder")), DesktopSettings{});

  ASSERT_EQ(::mkdir((home_ / "config").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> want_base_url;
  };
  // The usable row proves that the file is really read, so the missing address in the others comes
  // from rejection. C0 AF is an overlong form of "/", which UTF-8 forbids. The truncated row stops
  // inside a string, like a file cut off in mid-write.
  const Case cases[] = {
      {"usable file", R"({"schema":1,"baseUrl":"https://b"})", "https://b"},
      {"byte-order mark", "\xEF\xBB\xBF{\"baseUrl\":\"https://b\"}", std::nullopt},
      {"invalid UTF-8", "{\"baseUrl\":\"b\xC0\xAF\"}", std::nullopt},
      {"truncated write", "{\n  \"schema\": 1,\n  \"baseUrl\": \"htt", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(path_, c.text);
    EXPECT_EQ(load_desktop_settings(files_, path_).baseUrl, c.want_base_url);
  }

  // The text is usable again, so only the injected read error can explain the defaults.
  write_text(path_, R"({"baseUrl":"https://b"})");
  files_.fail(FileOp::read, path_, EIO);
  EXPECT_EQ(load_desktop_settings(files_, path_), DesktopSettings{});
}

TEST_F(SettingsFileTest, WriteCreatesFoldersAndWritesTheExactTextDurably) {
  DesktopSettings s = with_base_url("https://bridge");
  s.window = WindowPlacement{.x = 1, .y = 2, .width = 3, .height = 4, .maximized = false};
  ASSERT_TRUE(write_desktop_settings(files_, path_, s));

  EXPECT_EQ(read_text(path_), desktop_settings_json(s));
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(names_in(files_, folder_), std::vector<std::string>{"desktop.json"});

  // The staged file is flushed before the rename and the folder after it.
  std::vector<std::string> order;
  // Flushes are told apart by path: one that is not on the folder counts as the staged file's.
  for (const platform::FileCall& call : files_.log()) {
    if (call.op == FileOp::fsync) order.push_back(call.path == folder_ ? "fsync folder" : "fsync staged");
    if (call.op == FileOp::rename && call.second_path == path_) order.push_back("rename");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"fsync staged", "rename", "fsync folder"}));
}

TEST_F(SettingsFileTest, ReplacingKeepsTheOldFilesMode) {
  ASSERT_TRUE(write_desktop_settings(files_, path_, DesktopSettings{}));
  // 0644 differs from the 0600 of a new file, so a lost mode would show.
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  ASSERT_TRUE(write_desktop_settings(files_, path_, with_base_url("u")));
  EXPECT_EQ(mode_of(path_), 0644u);
  EXPECT_EQ(read_text(path_), desktop_settings_json(with_base_url("u")));
}

TEST_F(SettingsFileTest, AFailedWriteLeavesTheOldFileWholeAndNoStagedFile) {
  ASSERT_TRUE(write_desktop_settings(files_, path_, with_base_url("old")));
  const std::string old_text = read_text(path_);

  const FileOp failing[] = {FileOp::write, FileOp::set_mode, FileOp::fsync, FileOp::close, FileOp::rename};
  for (const FileOp op : failing) {
    SCOPED_TRACE(platform::to_string(op));
    files_.clear_rules();
    // The rule matches the staged name only, so the failure comes before the target is replaced. A
    // folder flush comes after the rename, when the new text is already in place, and so is not
    // among these steps.
    files_.fail(op, platform::path_ends_with(".tmp"), op == FileOp::write ? ENOSPC : EIO);
    EXPECT_FALSE(write_desktop_settings(files_, path_, with_base_url("new")));
    EXPECT_EQ(read_text(path_), old_text);
    EXPECT_EQ(names_in(files_, folder_), std::vector<std::string>{"desktop.json"});
  }
}

TEST_F(SettingsFileTest, StoreLoadsOnceAndWritesEveryChange) {
  // Schema 7 differs from the default 1, so the text checked below shows that the value came from
  // the file and survived the update.
  ASSERT_TRUE(write_desktop_settings(files_, path_, DesktopSettings{.schema = 7, .window = {}, .baseUrl = {}}));
  DesktopSettingsStore store(files_, path_);
  ASSERT_EQ(store.snapshot()->schema, 7u);

  ASSERT_TRUE(store.update([](DesktopSettings& s) {
    s.window = WindowPlacement{.x = 5, .y = 6, .width = 700, .height = 500, .maximized = true};
  }));
  // schema is carried through; no baseUrl key while none is known.
  EXPECT_EQ(read_text(path_),
            "{\n  \"schema\": 7,\n  \"window\": {\n    \"x\": 5,\n    \"y\": 6,\n    \"width\": 700,\n"
            "    \"height\": 500,\n    \"maximized\": true\n  }\n}");

  ASSERT_TRUE(store.update([](DesktopSettings& s) { s.baseUrl.reset(); }));
  EXPECT_EQ(read_text(path_), desktop_settings_json(*store.snapshot()));
}

TEST_F(SettingsFileTest, StoreWithoutAPathKeepsChangesInMemoryOnly) {
  DesktopSettingsStore store(files_, base::fail("no config folder"));
  EXPECT_FALSE(store.update([](DesktopSettings& s) { s.baseUrl = "u"; }));
  EXPECT_EQ(store.snapshot()->baseUrl, "u");
  // No open at all: without a path neither the constructor nor update touches the file.
  EXPECT_EQ(files_.calls(FileOp::open), 0);
}

TEST_F(SettingsFileTest, PoisonedSettingsChangeNothingAndWriteNothing) {
  DesktopSettingsStore store(files_, path_);
  // Counted after the constructor, which has already tried to open the file.
  const int opens_after_load = files_.calls(FileOp::open);
  try {
    auto guard = store.settings_lock().lock();
    ASSERT_TRUE(guard);
    // Leaving the scope by an exception while the guard is held is what poisons the lock.
    throw std::runtime_error("task failed while holding the settings");
  } catch (const std::runtime_error&) {
  }
  bool changed = false;
  EXPECT_FALSE(store.update([&](DesktopSettings&) { changed = true; }));
  EXPECT_FALSE(changed);
  EXPECT_FALSE(store.snapshot().has_value());
  EXPECT_EQ(files_.calls(FileOp::open), opens_after_load);
}

// Set on the second updater's thread, so the store's observer can tell it
// from the first.
thread_local bool on_second_updater = false;

TEST_F(SettingsFileTest, RacingStoresLeaveTheNewestRecordOnDisk) {
  std::mutex mutex;
  std::condition_variable cv;
  bool second_waiting = false;
  bool second_done = false;
  DesktopSettingsStore store(files_, path_, [&] {
    if (!on_second_updater) return;
    const std::lock_guard lock(mutex);
    second_waiting = true;
    cv.notify_all();
  });
  std::thread second;
  std::string file_at_second_change;

  // While the first store is about to put its file in place, a second store
  // (the bridge address) starts, and the first goes on only once the second
  // either waits for it or has finished. Unordered writes let the second run
  // its change during the first write and the first store's older copy land
  // last.
  bool started = false;
  files_.before(FileOp::rename, platform::path_ends_with(".tmp"), [&](const std::string&) {
    // The second update renames a .tmp file too and can meet this hook again; it must not start
    // another thread or wait there.
    if (started) return;
    started = true;
    second = std::thread([&] {
      on_second_updater = true;
      (void)store.update([&](DesktopSettings& s) {
        // Runs once the second update has the save lock, which the first gives up only after its
        // rename and folder flush.
        file_at_second_change = read_text(path_);
        s.baseUrl = "https://bridge";
      });
      const std::lock_guard lock(mutex);
      second_done = true;
      cv.notify_all();
    });
    // The hook runs on the first updater, which holds the save lock but has already released the
    // settings lock. The second therefore reaches the observer and ends the wait. second_done is
    // the way out if the second update were let through, so that the checks below fail instead of
    // the test hanging.
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return second_waiting || second_done; });
  });

  ASSERT_TRUE(store.update([](DesktopSettings& s) {
    s.window = WindowPlacement{.x = 1, .y = 1, .width = 1, .height = 1, .maximized = false};
  }));
  // The first update can return before the second has written; joining makes the record, the file
  // and file_at_second_change ready to read.
  second.join();

  // The second change saw the first one's file in place: changes and writes
  // did not interleave.
  EXPECT_EQ(file_at_second_change,
            "{\n  \"schema\": 1,\n  \"window\": {\n    \"x\": 1,\n    \"y\": 1,\n    \"width\": 1,\n"
            "    \"height\": 1,\n    \"maximized\": false\n  }\n}");
  const DesktopSettings now = *store.snapshot();
  EXPECT_TRUE(now.window.has_value());
  EXPECT_EQ(now.baseUrl, "https://bridge");
  EXPECT_EQ(read_text(path_), desktop_settings_json(now));
}

}  // namespace
}  // namespace orlix::shell
