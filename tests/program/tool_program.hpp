#pragma once
// Starts of the program's test build for tests and benchmarks that drive it
// from outside, and what they look at in /proc.
//
// A ToolProgramHome is a folder of the test's own holding HOME, TMPDIR (the
// viewers' profile folders) and XDG_RUNTIME_DIR (the viewers' slot locks):
// starts under one home share the four viewer slots, starts under two homes
// never meet. Its HOME has a GTK settings.ini that loads the message-text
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

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::testing {

inline constexpr std::string_view kMessageTextProperty = "_ORLIX_TEST_MESSAGE_TEXT";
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
  // Entries of TMPDIR named like a viewer's profile folder.
  std::vector<std::string> profile_folders() const;
  const std::string& folder() const { return root_.path(); }

 private:
  TempFolder root_;
  std::string program_;
  std::string display_;
  std::string home_;
  std::string temp_;
  std::string runtime_;
};

struct ProcessFacts {
  int pid = 0;
  int parent = 0;
  int group = 0;
  char state = '?';
  std::string name;  // comm: the program name, at most 15 bytes
};

// Every process in /proc now; ended ones (zombies) included.
std::vector<ProcessFacts> all_processes();
std::optional<ProcessFacts> process_facts(int pid);
// Processes whose parent chain reaches `ancestor`, at this moment.
std::vector<ProcessFacts> descendants_of(int ancestor);
// Processes of `group` that have not ended.
std::vector<ProcessFacts> live_group_members(int group);
// The first descendant of `ancestor` named `name`.
std::optional<int> descendant_named(int ancestor, std::string_view name);

}  // namespace orlix::testing
