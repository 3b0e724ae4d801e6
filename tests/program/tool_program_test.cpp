// The program's tool viewers end to end: the test build started with tool
// files only, as a file manager would start it, its viewer windows found,
// read and driven through X11, its processes watched through /proc. Every
// test starts programs of its own under a home of its own.
//
// A message box of the program blocks the start that shows it until it is
// answered, so a start that ends by itself showed none.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/tool/testing/tool_fixtures.hpp"
#include "core/tool/tool_children.hpp"
#include "core/tool/tool_slots.hpp"
#include "core/tool/viewer_start.hpp"
#include "core/tool/viewer_texts.hpp"
#include "testing/file_wait.hpp"
#include "testing/x11/private_x_server.hpp"
#include "testing/x11/x11_session.hpp"
#include "tests/program/tool_program.hpp"

namespace orlix::testing {
namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::ExitStatus;

const std::string kToolWindow = "Beam check" + std::string(tool::kToolTitleSuffix);
// The main window's title while it shows the web application.
constexpr std::string_view kMainWindowTitle = "Workspace";

// A window comes up within the viewer's own start-up deadline.
constexpr auto kWindowLimit = 60s;
constexpr int kPageCorner = 20;
// The watchdog's deadline is 30 s after the last answered probe.
constexpr auto kStopLimit = 90s;

// How the start ended, or nothing when it still runs at the limit.
std::optional<ExitStatus> ended_within(ChildProcess& start, std::chrono::milliseconds limit) {
  auto status = start.wait_for(limit);
  return status ? *status : std::nullopt;
}

// The WM_CLASS the launcher entry names (StartupWMClass), as X holds it:
// the instance and the class, each ended by a zero byte.
std::string launcher_window_class() {
  std::ifstream entry(ORLIX_DESKTOP_ENTRY);
  for (std::string line; std::getline(entry, line);) {
    if (line.starts_with("StartupWMClass=")) {
      const std::string name = line.substr(std::string_view("StartupWMClass=").size());
      return name + '\0' + name + '\0';
    }
  }
  return {};
}

std::string tool_file() { return tool::testing::make_container(tool::testing::make_acting_tool_page()); }

// One viewer, from its tools-only start to its painted window.
struct OpenTool {
  ChildProcess start;
  XWindowId window = 0;
  int viewer = 0;
  int group = 0;
};

// Whether this process may run on every online CPU. Started under a
// narrower affinity (taskset), GL's helper threads in the viewer widen
// their own affinity to every CPU, outside the viewer's processors, and
// the viewer rightly ends with 126 at its first check. A CPU set from a
// control group narrows those threads too, so containers are not affected.
bool runs_on_every_online_cpu() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return false;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 && CPU_COUNT(&mask) == online;
}

class ToolProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runs_on_every_online_cpu())
      GTEST_SKIP() << "started with a narrower CPU affinity than the online CPUs (taskset): GL's threads in the "
                      "viewer leave it, so every viewer ends with 126";
    ASSERT_TRUE(server_.display().has_value()) << "Xvfb did not start";
    ASSERT_TRUE(x_.connected()) << "no X display with XTest and XDamage";
  }

  ChildProcess start(std::string_view bytes, std::string_view name = "beam.orlixtool") {
    auto started = home_.start({home_.write_tool(name, bytes)});
    EXPECT_TRUE(started.has_value());
    return std::move(*started);
  }

  // Waits until the window shows the acting runner's colour near its
  // bottom left corner, where no dialog centred on it covers the page.
  bool painted(XWindowId window) {
    auto size = x_.size(window);
    return size && x_.wait_for_pixel(window, kPageCorner, size->second - kPageCorner,
                                     *parse_rgb(tool::testing::kActingRunnerColour), kWindowLimit);
  }

  // The start's viewer: its one child, the same program started again.
  std::optional<ProcessFacts> viewer_of(const ChildProcess& start) {
    for (const ProcessFacts& p : descendants_of(start.id())) {
      if (p.parent == start.id()) return p;
    }
    return std::nullopt;
  }

  std::optional<OpenTool> open_tool() {
    OpenTool open{.start = start(tool_file())};
    auto window = x_.wait_for_window(kToolWindow, kWindowLimit);
    if (!window || !painted(*window)) {
      // Say why when the program said it: a viewer that ended shows a box.
      for (XWindowId box : x_.windows_named(kErrorBoxTitle))
        ADD_FAILURE() << "the program said: "
                      << x_.wait_for_text_property(box, kMessageTextProperty, 1s).value_or("(unread)");
      return std::nullopt;
    }

    auto viewer = viewer_of(open.start);
    if (!viewer) return std::nullopt;
    open.window = *window;
    open.viewer = viewer->pid;
    open.group = viewer->group;
    return open;
  }

  // The start shows `message` in the program's error box; answering it
  // lets the start end with 0.
  void expect_message_then_end(OpenTool& open, std::string_view message) {
    auto box = x_.wait_for_window(kErrorBoxTitle, kStopLimit);
    ASSERT_TRUE(box.has_value()) << "no message box";
    EXPECT_EQ(x_.wait_for_text_property(*box, kMessageTextProperty, 10s), std::string(message));
    EXPECT_TRUE(x_.send_delete(*box));
    expect_ended_cleanly(open);
  }

  void expect_killed_process_ends_with_127(OpenTool& open, std::string_view name) {
    auto process = descendant_named(open.viewer, name);
    ASSERT_TRUE(process.has_value()) << name;
    ASSERT_EQ(::kill(*process, SIGKILL), 0);
    expect_message_then_end(open, tool::kStoppedBrowserFailed);
  }

  // The start ended by itself with 0, and nothing of its viewer is left.
  void expect_ended_cleanly(OpenTool& open) {
    EXPECT_EQ(ended_within(open.start, kStopLimit), std::optional(ExitStatus::exited(0)));
    EXPECT_TRUE(live_group_members(open.group).empty());
    EXPECT_TRUE(home_.profile_folders().empty());
  }

  // A display of the test's own: its windows and keys never meet another
  // test's.
  PrivateXServer server_;
  ToolProgramHome home_{ORLIX_TOOL_TEST_BUILD, ORLIX_TEST_MESSAGE_TEXT_MODULE, server_.display().value_or("")};
  X11Session x_{server_.display().value_or(":none")};
};

// The user's three ways out: the Esc accelerator, the "Stop and close
// tool" item reached through the menu bar, the window's close button.
enum class Way { escape, stop_item, close_button };

class ToolStopTest : public ToolProgramTest, public ::testing::WithParamInterface<Way> {};

TEST_P(ToolStopTest, PaintsTheToolThenEndsWithNoMessage) {
  auto open = open_tool();
  ASSERT_TRUE(open.has_value()) << "the tool was never painted";
  ASSERT_NE(open->group, 0);
  switch (GetParam()) {
    case Way::escape: ASSERT_TRUE(x_.press_key(open->window, "Escape")); break;
    case Way::stop_item:
      // F10 selects the bar's first item ("Print…"); Right the second.
      ASSERT_TRUE(x_.press_key(open->window, "F10"));
      ASSERT_TRUE(x_.press_key(open->window, "Right"));
      ASSERT_TRUE(x_.press_key(open->window, "Return"));
      break;
    case Way::close_button: ASSERT_TRUE(x_.send_delete(open->window)); break;
  }
  expect_ended_cleanly(*open);
}

INSTANTIATE_TEST_SUITE_P(Ways, ToolStopTest, ::testing::Values(Way::escape, Way::stop_item, Way::close_button),
                         [](const auto& info) {
                           switch (info.param) {
                             case Way::escape: return std::string("Escape");
                             case Way::stop_item: return std::string("StopItem");
                             case Way::close_button: return std::string("CloseButton");
                           }
                           return std::string();
                         });

TEST_F(ToolProgramTest, RefusedToolShowsTheErrorPage) {
  tool::testing::HeaderFields not_a_tool{.magic = "NOTATOOL"};
  auto page = tool::testing::make_acting_tool_page();
  OpenTool open{.start = start(tool::testing::make_container(tool::testing::make_manifest_json(page).dump(),
                                                             page.html, not_a_tool))};
  auto window = x_.wait_for_window(tool::kToolErrorTitle, kWindowLimit);
  ASSERT_TRUE(window.has_value());
  auto viewer = viewer_of(open.start);
  ASSERT_TRUE(viewer.has_value());
  open.group = viewer->group;
  // The error page runs no script: the runner's colour never appears.
  auto size = x_.size(*window);
  ASSERT_TRUE(size.has_value());
  EXPECT_NE(x_.pixel(*window, kPageCorner, size->second - kPageCorner),
            parse_rgb(tool::testing::kActingRunnerColour));
  ASSERT_TRUE(x_.send_delete(*window));
  expect_ended_cleanly(open);
}

TEST_F(ToolProgramTest, EndlessLoopEndsWith124) {
  auto open = open_tool();
  ASSERT_TRUE(open.has_value());
  ASSERT_TRUE(x_.press_key(open->window, "l"));
  expect_message_then_end(*open, tool::kStoppedUnresponsive);
}

TEST_F(ToolProgramTest, PageHoldingOver2GiBEndsWith125) {
  auto open = open_tool();
  ASSERT_TRUE(open.has_value());
  ASSERT_TRUE(x_.press_key(open->window, "m"));
  expect_message_then_end(*open, tool::kStoppedMemoryLimit);
}

TEST_F(ToolProgramTest, WebProcessMovedOntoTheControlCpuEndsWith126) {
  auto open = open_tool();
  ASSERT_TRUE(open.has_value());
  auto web = descendant_named(open->viewer, "WebKitWebProcess");
  ASSERT_TRUE(web.has_value());
  // The control CPU is the lowest one the viewer may use.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(open->viewer, sizeof allowed, &allowed), 0);
  int control = 0;
  while (!CPU_ISSET(control, &allowed)) ++control;
  cpu_set_t only_control;
  CPU_ZERO(&only_control);
  CPU_SET(control, &only_control);
  ASSERT_EQ(::sched_setaffinity(*web, sizeof only_control, &only_control), 0);
  expect_message_then_end(*open, tool::kStoppedIsolationLost);
}

TEST_F(ToolProgramTest, KilledWebProcessEndsWith127) {
  auto open = open_tool();
  ASSERT_TRUE(open.has_value());
  expect_killed_process_ends_with_127(*open, "WebKitWebProcess");
}

// WebKit reports no network process that died: the viewer watches it.
TEST_F(ToolProgramTest, KilledNetworkProcessEndsWith127) {
  auto open = open_tool();
  ASSERT_TRUE(open.has_value());
  expect_killed_process_ends_with_127(*open, "WebKitNetworkProcess");
}

TEST_F(ToolProgramTest, FifthViewerShowsTheFourToolsBoxAndEnds) {
  std::vector<ChildProcess> starts;
  for (int i = 0; i < 4; ++i) starts.push_back(start(tool_file(), "tool" + std::to_string(i) + ".orlixtool"));
  auto windows = x_.wait_for_windows(kToolWindow, 4, 4 * kWindowLimit);
  ASSERT_TRUE(windows.has_value());

  OpenTool fifth{.start = start(tool_file(), "fifth.orlixtool")};
  auto box = x_.wait_for_window(kErrorBoxTitle, kWindowLimit);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(x_.wait_for_text_property(*box, kMessageTextProperty, 10s), std::string(tool::kFourToolsOpen));
  EXPECT_EQ(x_.text_property(*box, "WM_CLASS"), launcher_window_class());
  // The box belongs to the fifth viewer, before it has a job: answered, it
  // ends with 0 and its start with it, silently.
  auto viewer = viewer_of(fifth.start);
  ASSERT_TRUE(viewer.has_value());
  fifth.group = viewer->group;
  ASSERT_TRUE(x_.send_delete(*box));
  expect_ended_cleanly(fifth);
  EXPECT_EQ(x_.windows_named(kToolWindow).size(), 4U);

  for (XWindowId window : *windows) EXPECT_TRUE(x_.send_delete(window));
  for (ChildProcess& started : starts)
    EXPECT_EQ(ended_within(started, kStopLimit), std::optional(ExitStatus::exited(0)));
  EXPECT_TRUE(home_.profile_folders().empty());
}

// A desktop ties windows to the launcher entry by their class: the main
// window and a viewer (the program started again from /proc/self/exe)
// carry the one the entry names.
TEST_F(ToolProgramTest, TheMainWindowAndAViewerCarryTheLauncherEntrysClass) {
  const std::string wm_class = launcher_window_class();
  ASSERT_NE(wm_class, "") << "no StartupWMClass in " << ORLIX_DESKTOP_ENTRY;

  auto main = home_.start({});
  ASSERT_TRUE(main.has_value());
  auto window = x_.wait_for_window(kMainWindowTitle, kWindowLimit);
  ASSERT_TRUE(window.has_value()) << "no main window";
  EXPECT_EQ(x_.text_property(*window, "WM_CLASS"), wm_class);
  // With the bridge and the services off, closing the main window quits.
  ASSERT_TRUE(x_.send_delete(*window));
  EXPECT_EQ(ended_within(*main, kStopLimit), std::optional(ExitStatus::exited(0)));

  auto open = open_tool();
  ASSERT_TRUE(open.has_value()) << "the tool was never painted";
  EXPECT_EQ(x_.text_property(open->window, "WM_CLASS"), wm_class);
  ASSERT_TRUE(x_.press_key(open->window, "Escape"));
  expect_ended_cleanly(*open);
}

// The page offers its PDF; the viewer's Save dialog, driven by keys,
// writes it.
TEST_F(ToolProgramTest, SaveDialogDrivenByKeysWritesThePdf) {
  auto open = open_tool();
  ASSERT_TRUE(open.has_value());
  ASSERT_TRUE(x_.press_key(open->window, "s"));
  auto dialog = x_.wait_for_window("Save Orlix tool output", kWindowLimit);
  ASSERT_TRUE(dialog.has_value()) << "no Save dialog";
  const std::string target = home_.folder() + "/saved.pdf";
  // The name field takes a whole path; the old name is selected and replaced.
  // Keys sent while GTK is still settling the dialog's focus can be lost:
  // while the dialog is still open and nothing was saved, they are sent
  // again.
  bool saved_file = false;
  for (int attempt = 0; attempt < 3 && !saved_file; ++attempt) {
    if (attempt > 0 && x_.windows_named("Save Orlix tool output").empty()) {
      saved_file = wait_for_file(home_.folder(), "saved.pdf", 30s);  // taken, only slow
      break;
    }
    ASSERT_TRUE(x_.press_key(*dialog, "a", {"Control_L"}));
    ASSERT_TRUE(x_.type_text(*dialog, target));
    ASSERT_TRUE(x_.press_key(*dialog, "Return"));
    saved_file = wait_for_file(home_.folder(), "saved.pdf", 10s);
  }
  ASSERT_TRUE(saved_file);
  std::ifstream saved(target, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, tool::testing::kActingRunnerPdf);
  ASSERT_TRUE(x_.press_key(open->window, "Escape"));
  expect_ended_cleanly(*open);
}

}  // namespace
}  // namespace orlix::testing
