#pragma once
// Starts of the program's test build for tests and benchmarks that drive it
// from outside, and what they look at in /proc.
//
// A ToolProgramHome is a folder of the test's own holding HOME, TMPDIR (the
// viewers' profile folders), XDG_RUNTIME_DIR (the viewers' slot locks) and
// XDG_CONFIG_DIRS:
// starts under one home share the four viewer slots, starts under two homes
// never meet. Its XDG_CONFIG_DIRS has a GTK settings.ini that loads the message-text
// module, so every message box the program and its viewers show carries its
// text in the X property kMessageTextProperty. A start gets that
// environment and the home's X display, and no session bus.
//
// Usage:
//   ToolProgramHome home(ORLIX_TOOL_TEST_BUILD, ORLIX_TEST_MESSAGE_TEXT_MODULE, ":7");
//   auto main = home.start({home.write_tool("beam.orlixtool", bytes)});
//   ... drive its window ...
//   EXPECT_EQ(main->wait_for(60s), ExitStatus::exited(0));
//   EXPECT_TRUE(live_group_members(group).empty());
//
// Thread: one test thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::testing {

inline constexpr std::string_view kMessageTextProperty = "_ORLIX_TEST_MESSAGE_TEXT";
// Where the items of a window's menu bar lie, one line each:
// "label<TAB>x<TAB>y<TAB>width<TAB>height".
inline constexpr std::string_view kMenuItemsProperty = "_ORLIX_TEST_MENU_ITEMS";
// The caption of the program's error box.
inline constexpr std::string_view kErrorBoxTitle = "Orlix Desktop";

class ToolProgramHome {
 public:
  ToolProgramHome(std::string program, std::string message_text_module, std::string display);

  // Writes `bytes` into the home's tools folder; the file's path.
  std::string write_tool(std::string_view name, std::string_view bytes);
  // The program started with `arguments`.
  platform::OsResult<platform::ChildProcess> start(const std::vector<std::string>& arguments) const;
  // Another program started in the same environment (a benchmark's baseline).
  platform::OsResult<platform::ChildProcess> start_other(const std::string& program,
                                                         const std::vector<std::string>& arguments) const;
  // Where the viewers' profile folders live: TMPDIR/orlix-tools-<uid>.
  std::string profile_base() const;
  // Entries of the profile base named like a viewer's profile folder.
  std::vector<std::string> profile_folders() const;
  const std::string& folder() const { return root_.path(); }
  const std::string& home() const { return home_; }
  const std::string& temp() const { return temp_; }

 private:
  TempFolder root_;
  std::string program_;
  std::string display_;
  std::string home_;
  std::string temp_;
  std::string runtime_;
  std::string config_dirs_;
};

struct ProcessFacts {
  int pid = 0;
  int parent = 0;
  int group = 0;
  char state = '?';
  std::string name;  // comm: the program name, at most 15 bytes
};

// What a file tree holds: each path below the root (relative, "/"
// separated), with its kind, size and modification time.
struct FileFacts {
  bool folder = false;
  std::uintmax_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileFacts&, const FileFacts&) = default;
};
using FileTree = std::map<std::string, FileFacts>;
// The tree below `root`, links not followed, leaving out the top-level
// entries named in `skipped`.
FileTree file_tree(const std::string& root, const std::vector<std::string>& skipped = {});
// "new PATH", "changed PATH" and "gone PATH", in path order.
std::vector<std::string> tree_changes(const FileTree& before, const FileTree& after);

// The instance id a viewer process was started with, read from its
// environment; nothing when it cannot be read.
std::optional<std::string> viewer_instance(int pid);

// Every process in /proc now; ended ones (zombies) included.
std::vector<ProcessFacts> all_processes();
std::optional<ProcessFacts> process_facts(int pid);
// Processes whose parent chain reaches `ancestor`, at this moment.
std::vector<ProcessFacts> descendants_of(int ancestor);
// Processes of `group` that have not ended.
std::vector<ProcessFacts> live_group_members(int group);
// Waits, woken by each one's end (pidfd), until none of `processes` runs
// any more (a pid now used by another program counts as ended); false at the
// limit.
bool wait_until_ended(const std::vector<ProcessFacts>& processes, std::chrono::milliseconds limit);
// The first descendant of `ancestor` named `name`.
std::optional<int> descendant_named(int ancestor, std::string_view name);

}  // namespace orlix::testing
