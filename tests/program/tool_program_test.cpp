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
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/tool/testing/tool_fixtures.hpp"
#include "core/tool/tool_children.hpp"
#include "core/tool/tool_menu.hpp"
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
  std::string instance{};
};

// Where a menu bar item lies in its window, from kMenuItemsProperty.
struct ItemPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

std::optional<ItemPlace> menu_item_place(const std::string& items, std::string_view label) {
  std::istringstream lines(items);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    ItemPlace place;
    if (std::getline(fields, name, '\t') && name == label &&
        fields >> place.x >> place.y >> place.width >> place.height)
      return place;
  }
  return std::nullopt;
}

class ToolProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

  std::optional<OpenTool> open_tool(std::string_view bytes = {}) {
    OpenTool open{.start = start(bytes.empty() ? tool_file() : std::string(bytes))};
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
    open.instance = viewer_instance(viewer->pid).value_or("");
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

  // The start ended by itself with 0, and nothing of its viewer is left:
  // no process of its group, no profile folder of its own; `others` are the
  // profile folders of viewers still running.
  void expect_ended_cleanly(OpenTool& open, std::size_t others = 0) {
    EXPECT_EQ(ended_within(open.start, kStopLimit), std::optional(ExitStatus::exited(0)));
    EXPECT_TRUE(live_group_members(open.group).empty());
    EXPECT_EQ(home_.profile_folders().size(), others);
    if (!open.instance.empty()) {
      EXPECT_FALSE(std::filesystem::exists(home_.profile_base() + "/orlix-tool-" + open.instance));
    }
  }

  // The profile base as the file trees name it.
  std::string relative_profile_base() const {
    return std::filesystem::relative(home_.profile_base(), home_.folder()).generic_string();
  }

  // The test's folders but XDG_RUNTIME_DIR, where WebKit's sandbox keeps its
  // run-time files, and the tool files the test wrote.
  FileTree files_now() { return file_tree(home_.folder(), {"run", "tools"}); }

  // A display of the test's own: its windows and keys never meet another
  // test's.
  PrivateXServer server_;
  ToolProgramHome home_{ORLIX_TOOL_TEST_BUILD, ORLIX_TEST_MESSAGE_TEXT_MODULE, server_.display().value_or("")};
  X11Session x_{server_.display().value_or(":none")};
};

// The user's three ways out: the Esc accelerator, the "Stop and close
// tool" item reached through the menu bar, the window's close button.
// A user's quick click on the bar's "Stop and close tool" is a fourth.
enum class Way { escape, stop_item, stop_item_click, close_button };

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
    case Way::stop_item_click: {
      auto items = x_.wait_for_text_property(open->window, kMenuItemsProperty, 10s);
      ASSERT_TRUE(items.has_value()) << "the menu bar's items were never placed";
      auto place = menu_item_place(*items, tool::kToolStopLabel);
      ASSERT_TRUE(place.has_value()) << *items;
      ASSERT_TRUE(x_.click(open->window, place->x + place->width / 2, place->y + place->height / 2));
      break;
    }
    case Way::close_button: ASSERT_TRUE(x_.send_delete(open->window)); break;
  }
  expect_ended_cleanly(*open);
}

INSTANTIATE_TEST_SUITE_P(Ways, ToolStopTest,
                         ::testing::Values(Way::escape, Way::stop_item, Way::stop_item_click, Way::close_button),
                         [](const auto& info) {
                           switch (info.param) {
                             case Way::escape: return std::string("Escape");
                             case Way::stop_item: return std::string("StopItem");
                             case Way::stop_item_click: return std::string("StopItemClicked");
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
  expect_ended_cleanly(fifth, /*others=*/4);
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
TEST_F(ToolProgramTest, SaveDialogDrivenByKeysWritesThePdfAndNothingElseOutsideTheProfile) {
  const FileTree before = files_now();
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
  // Besides the saved file, only the launcher's (now empty) folder of the
  // profiles: no cache, settings, recently-used list or temporary file.
  EXPECT_EQ(tree_changes(before, files_now()),
            (std::vector<std::string>{"new saved.pdf", "new " + relative_profile_base()}));
}

// Killed outright, the viewer cannot end its own job: the launcher ends
// what is left of its group and removes its profile, silently (a killed
// viewer gave none of the codes that have a message).
TEST_F(ToolProgramTest, AViewerKilledOutrightLeavesNoProcessAndNoFile) {
  const FileTree before = files_now();
  auto open = open_tool();
  ASSERT_TRUE(open.has_value());
  ASSERT_FALSE(open->instance.empty());
  ASSERT_TRUE(std::filesystem::is_directory(home_.profile_base() + "/orlix-tool-" + open->instance));
  const std::vector<ProcessFacts> started = descendants_of(open->viewer);
  ASSERT_TRUE(descendant_named(open->viewer, "WebKitWebProcess").has_value());
  ASSERT_EQ(::kill(open->viewer, SIGKILL), 0);
  EXPECT_EQ(ended_within(open->start, kStopLimit), std::optional(ExitStatus::exited(0)));
  EXPECT_TRUE(x_.windows_named(kErrorBoxTitle).empty());
  // The launcher kills the viewer's group as it reaps the viewer: its
  // processes may still be on their way out when the start ends.
  EXPECT_TRUE(wait_until_ended(started, 10s));
  for (const ProcessFacts& p : live_group_members(open->group))
    ADD_FAILURE() << p.name << " " << p.pid << " runs on";
  EXPECT_TRUE(home_.profile_folders().empty());
  EXPECT_EQ(tree_changes(before, files_now()), (std::vector<std::string>{"new " + relative_profile_base()}));
}

// A page that keeps opening realms, each with a GL context of its own, whose
// set-up pins threads of the web process to each processor in turn: the
// viewer takes none of that for a loss of isolation, and closes with 0.
TEST_F(ToolProgramTest, APageOpeningManyRealmsClosesWithNoMessage) {
  auto open = open_tool();
  ASSERT_TRUE(open.has_value());
  ASSERT_TRUE(x_.press_key(open->window, "r"));
  auto size = x_.size(open->window);
  ASSERT_TRUE(size.has_value());
  const bool done = x_.wait_for_pixel(open->window, kPageCorner, size->second - kPageCorner,
                                      *parse_rgb(tool::testing::kActingRunnerRealmsColour), kWindowLimit);
  for (XWindowId box : x_.windows_named(kErrorBoxTitle))
    ADD_FAILURE() << "the program said: "
                  << x_.wait_for_text_property(box, kMessageTextProperty, 1s).value_or("(unread)");
  ASSERT_TRUE(done) << "the page never finished opening its realms";
  // A breach counts only once it has held over five looks 100 ms apart,
  // about half a second from the look that first saw it: a second gives the
  // last realms' threads that and the notice of their arrival to be judged
  // before closing.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(x_.windows_named(kErrorBoxTitle).empty()) << "the viewer ended the tool";
  ASSERT_TRUE(x_.press_key(open->window, "Escape"));
  expect_ended_cleanly(*open);
}

// The page asks for a file of the user's by every way a page has: none
// reaches it, and no process opens the file.
TEST_F(ToolProgramTest, FileAddressesGiveThePageNothing) {
  const std::string canary = home_.folder() + "/canary.svg";
  std::ofstream(canary) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>";
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, canary.c_str(), IN_OPEN | IN_ACCESS), 0);
  const auto page =
      tool::testing::make_acting_tool_page(0, "<p id=\"file-probe\" hidden>file://" + canary + "</p>\n");
  auto open = open_tool(tool::testing::make_container(page));
  ASSERT_TRUE(open.has_value());
  ASSERT_TRUE(x_.press_key(open->window, "f"));
  auto size = x_.size(open->window);
  ASSERT_TRUE(size.has_value());
  const bool answered =
      x_.wait_for_pixel(open->window, kPageCorner, size->second - kPageCorner,
                        *parse_rgb(tool::testing::kActingRunnerReadNothingColour), kWindowLimit);
  EXPECT_TRUE(answered) << "the page read the file, or never finished trying";
  if (!answered) {
    for (XWindowId box : x_.windows_named(kErrorBoxTitle))
      ADD_FAILURE() << "the program said: "
                    << x_.wait_for_text_property(box, kMessageTextProperty, 1s).value_or("(unread)");
  }
  alignas(inotify_event) char events[4096];
  const ssize_t got = ::read(watch, events, sizeof events);
  EXPECT_LT(got, 0) << "a process opened the file: mask "
                    << (got > 0 ? reinterpret_cast<const inotify_event*>(events)->mask : 0);
  ::close(watch);
  ASSERT_TRUE(x_.press_key(open->window, "Escape"));
  expect_ended_cleanly(*open);
}

}  // namespace
}  // namespace orlix::testing
