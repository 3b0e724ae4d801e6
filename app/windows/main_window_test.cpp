// The main window on the headless backend: build order, placement, full
// screen, F11 and the menu.
#include "app/windows/main_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/windows/local_page_base.hpp"
#include "app/windows/testing/main_window_fixture.hpp"

namespace orlix::app {
namespace {

using testing::kBlankUrl;
using testing::kOrigin;
using testing::kWorkspaceUrl;

// The agent text the web view is expected to report before the marker is added. The build-order
// test looks for this text plus the marker as a whole trace entry, so a different base agent makes
// the lookup return -1 and the order check fail.
constexpr std::string_view kHeadlessAgent = "Mozilla/5.0 (X11; Linux x86_64) HeadlessWebView/1.0";

// Finds the first entry equal to the whole text, not a prefix, and gives -1 when there is none.
// Since -1 is below every real index, EXPECT_LT(a, b) fails when b is missing but passes when a is
// missing, so the left side has to be proved present first.
std::ptrdiff_t index_of(const std::vector<std::string>& trace, std::string_view entry) {
  auto it = std::find(trace.begin(), trace.end(), entry);
  return it == trace.end() ? -1 : it - trace.begin();
}

// One more application inside a test, for a table of starts.
struct FreshRun : testing::MainWindowFixture {
  // googletest leaves TestBody pure virtual, so an empty body is needed to create the fixture as a
  // plain local object. An object made this way gets its constructor and destructor, but
  // googletest does not call SetUp or TearDown on it.
  void TestBody() override {}
};

// Leaves the other settings at their defaults, so a test that saves this varies nothing but the
// placement.
shell::DesktopSettings with_window(shell::WindowPlacement placement) {
  shell::DesktopSettings settings;
  settings.window = placement;
  return settings;
}

class MainWindowTest : public testing::MainWindowFixture {
 protected:
  // A true result means the backend took the event, not that the shell handled it: the key-up and
  // F5 pass here too and then reach the page. A failed ASSERT leaves this helper, not the test
  // that called it.
  void press(fw::KeyEvent event) { ASSERT_TRUE(page().press_key(std::string(kMainWindowLabel), event)); }
};

TEST_F(MainWindowTest, BlankPageFirstThenMarkerThenTheWorkspace) {
  ASSERT_TRUE(start());
  const auto trace = tracing_->trace();
  const std::string marked = std::string(kHeadlessAgent) + " OrlixDesktop/0.2.3";
  const auto created = index_of(trace, "create main " + std::string(kBlankUrl));
  const auto icon = index_of(trace, "set_icon");
  const auto agent = index_of(trace, "set_user_agent " + marked);
  const auto workspace = index_of(trace, "navigate " + std::string(kWorkspaceUrl));
  // Fixing creation at index 0 anchors the chain below: each later step stands on the right of one
  // comparison, so a step missing from the trace (-1) fails there instead of passing unnoticed.
  ASSERT_EQ(created, 0);
  EXPECT_LT(created, icon);
  EXPECT_LT(icon, agent);
  EXPECT_LT(agent, workspace);
  // Nothing was saved before this start, so there is no maximised placement to restore.
  EXPECT_EQ(index_of(trace, "set_maximized on"), -1);

  const auto record = main_record();
  // The whole list is compared, so an extra load between the blank page and the workspace, which
  // would send a request without the marker, fails here.
  EXPECT_EQ(record.navigations, (std::vector<std::string>{std::string(kBlankUrl), std::string(kWorkspaceUrl)}));
  EXPECT_EQ(record.url, kWorkspaceUrl);
  EXPECT_EQ(record.user_agent, marked);
  EXPECT_EQ(record.title, "Workspace");
  // The defaults are logical pixels. They can be compared with physical sizes unchanged because
  // start() without an argument runs at a scale of 1.
  EXPECT_EQ(record.inner_size, (fw::PhysicalSize{1440, 900}));
  EXPECT_EQ(record.min_inner_size, (fw::PhysicalSize{880, 600}));
  EXPECT_FALSE(record.maximized);
  EXPECT_TRUE(record.icon.has_value());
  EXPECT_EQ(record.menu, main_menu());
  EXPECT_EQ(local_page_base(), "app://pages.invalid/");
  EXPECT_EQ(diagnostics(), "");
}

TEST_F(MainWindowTest, MenuHoldsTheTwoSubmenusInOrder) {
  const fw::Menu menu = main_menu();
  ASSERT_EQ(menu.items.size(), 2u);
  EXPECT_EQ(menu.items[0].label, "Desktop");
  EXPECT_EQ(menu.items[1].label, "View");
  ASSERT_EQ(menu.items[0].children.size(), 3u);
  // The header spells the ellipsis as the bytes E2 80 A6, the UTF-8 form of U+2026, so the two
  // spellings are equal as long as literals are compiled as UTF-8.
  EXPECT_EQ(menu.items[0].children[0].label, "Local worksheets\u2026");
  EXPECT_EQ(menu.items[0].children[1].label, "Settings\u2026");
  EXPECT_EQ(menu.items[0].children[2].label, "Connection details\u2026");
  ASSERT_EQ(menu.items[1].children.size(), 1u);
  const fw::MenuItem& full = menu.items[1].children[0];
  EXPECT_EQ(full.id, "main-full-screen");
  EXPECT_EQ(full.label, "Full screen (F11)");
  // It has to be a check item, because toggle_full_screen shows the state through its tick. It
  // starts unticked since the window opens windowed.
  EXPECT_EQ(full.kind, fw::MenuItemKind::check);
  EXPECT_TRUE(full.enabled);
  EXPECT_FALSE(full.checked);
}

TEST_F(MainWindowTest, MarkerAlreadyPresentIsNotWrittenAgain) {
  ASSERT_TRUE(start());
  auto window = main_window();
  ASSERT_TRUE(window);
  // The build has already written the marker, so this second call has to find it in the current
  // agent and succeed without writing. Otherwise each call would add another "OrlixDesktop/0.2.3"
  // to the agent.
  ASSERT_TRUE(apply_user_agent_marker(handle(), *window));
  const auto trace = tracing_->trace();
  // Counting by prefix catches a second write whatever agent text it carries.
  auto writes = std::count_if(trace.begin(), trace.end(),
                              [](const std::string& e) { return e.starts_with("set_user_agent"); });
  EXPECT_EQ(writes, 1);
}

// One failing window operation and the exact diagnostics text it has to produce. The text ends in
// a newline because the complete output is compared.
struct StepFault {
  const char* name;
  testing::WindowFaults faults;
  const char* line;
};

TEST_F(MainWindowTest, IconAndMarkerFailuresAreOneLineEachAndTheBuildGoesOn) {
  const StepFault cases[] = {
      {"reading the agent", {.user_agent = "the web view is gone"},
       "Orlix Desktop: the user-agent marker was not applied \u2014 the web view is gone\n"},
      {"writing the agent", {.set_user_agent = "refused"},
       "Orlix Desktop: the user-agent marker was not applied \u2014 refused\n"},
      {"the icon", {.set_icon = "no icon theme"},
       "Orlix Desktop: the taskbar icon could not be installed \u2014 no icon theme\n"},
  };
  for (const StepFault& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRun run;  // a fresh application per case
    // The faults are set before start() because the icon and marker steps run inside the build.
    run.faults_ = c.faults;
    ASSERT_TRUE(run.start());
    // Equality with the complete output also shows that the step that was not made to fail wrote
    // nothing.
    EXPECT_EQ(run.diagnostics(), c.line);
    EXPECT_EQ(run.main_record().url, kWorkspaceUrl);
  }
}

TEST_F(MainWindowTest, SavedPlacementIsUsedInLogicalPixels) {
  // The file holds logical pixels and the window takes physical ones. At a scale of 1.5, x 100
  // becomes 150, y -20 becomes -30, and 1000 x 700 becomes 1500 x 1050. A negative coordinate is
  // valid and must keep its sign.
  save_settings(with_window(shell::WindowPlacement{.x = 100, .y = -20, .width = 1000, .height = 700}));
  ASSERT_TRUE(start(1.5));
  const auto record = main_record();
  EXPECT_EQ(record.outer_position, (fw::PhysicalPosition{150, -30}));
  EXPECT_EQ(record.inner_size, (fw::PhysicalSize{1500, 1050}));
  EXPECT_FALSE(record.maximized);
}

TEST_F(MainWindowTest, SavedMaximizedIsMaximisedBeforeTheWorkspaceLoads) {
  save_settings(
      with_window(shell::WindowPlacement{.x = 10, .y = 20, .width = 1000, .height = 700, .maximized = true}));
  ASSERT_TRUE(start());
  const auto trace = tracing_->trace();
  const auto maximised = index_of(trace, "set_maximized on");
  // Needed before the comparison below, where a missing entry (-1) would count as earlier than the
  // navigation.
  ASSERT_NE(maximised, -1);
  EXPECT_LT(maximised, index_of(trace, "navigate " + std::string(kWorkspaceUrl)));
  EXPECT_TRUE(main_record().maximized);

  // Closing a maximised window keeps the maximised geometry, not the restored one.
  ASSERT_TRUE(page().request_close(std::string(kMainWindowLabel)));
  auto saved = settings_on_disk();
  ASSERT_TRUE(saved && saved->window);
  EXPECT_TRUE(saved->window->maximized);
  // The saved x of 10 and width of 1000 are replaced by the maximised window's 0 and 1920, read at
  // close.
  EXPECT_EQ(saved->window->x, 0);
  EXPECT_EQ(saved->window->width, 1920u);
}

TEST_F(MainWindowTest, PoisonedSettingsLockStoresNothing) {
  save_settings(with_window(shell::WindowPlacement{.x = 300, .y = 200, .width = 1000, .height = 700}));
  ASSERT_TRUE(start());
  {
    // The inner scope releases the guard before capture_main_placement runs, so that the call
    // meets a poisoned lock and not one still held by this test.
    auto guard = shell()->settings().settings_lock().lock();
    ASSERT_TRUE(guard);
    guard->poison();
  }
  auto window = main_window();
  ASSERT_TRUE(window);
  // Moves the window away from the saved x of 300, so a store that went through would show up as
  // 5.
  ASSERT_TRUE(window->set_position(fw::PhysicalPosition{5, 6}));
  capture_main_placement(handle(), *window);
  EXPECT_EQ(settings_on_disk()->window->x, 300);
}

TEST_F(MainWindowTest, EnteringFullScreenSavesTheWindowedPlacementAndClosingThereSavesNothing) {
  ASSERT_TRUE(start(1.5));
  auto window = main_window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->set_position(fw::PhysicalPosition{-12, 300}));
  ASSERT_TRUE(window->set_size(fw::PhysicalSize{2160, 1350}));
  // Moving and resizing do not write the file by themselves; the first write comes from entering
  // full screen below.
  EXPECT_FALSE(settings_on_disk().has_value());

  press({.key = "F11"});
  auto record = main_record();
  EXPECT_TRUE(record.fullscreen);
  EXPECT_TRUE(record.menu->find(kFullScreenItem)->checked);
  // The physical values above divided by 1.5: -12 gives -8, 300 gives 200, 2160 gives 1440 and
  // 1350 gives 900. They can be stored only if the capture runs before the switch, because a
  // capture in full screen stores nothing.
  const shell::WindowPlacement windowed{.x = -8, .y = 200, .width = 1440, .height = 900, .maximized = false};
  ASSERT_TRUE(settings_on_disk().has_value());
  EXPECT_EQ(settings_on_disk()->window, windowed);

  // Moved while in full screen, then closed: the file keeps the windowed placement.
  ASSERT_TRUE(window->set_position(fw::PhysicalPosition{600, 600}));
  ASSERT_TRUE(page().request_close(std::string(kMainWindowLabel)));
  EXPECT_EQ(settings_on_disk()->window, windowed);
}

TEST_F(MainWindowTest, LeavingFullScreenStoresNothingAndClearsTheTick) {
  ASSERT_TRUE(start());
  press({.key = "F11"});
  ASSERT_TRUE(main_record().fullscreen);
  // Taken after entering full screen, which has just written the file, so the comparison at the
  // end covers the leaving step alone.
  auto before = settings_on_disk();
  press({.key = "F11"});
  auto record = main_record();
  EXPECT_FALSE(record.fullscreen);
  EXPECT_FALSE(record.menu->find(kFullScreenItem)->checked);
  EXPECT_EQ(settings_on_disk(), before);
}

TEST_F(MainWindowTest, F11PressedAndHeldTogglesOnceAndAltF11TogglesToo) {
  ASSERT_TRUE(start());
  press({.key = "F11"});
  // A held key sends repeats. They are swallowed like the first press, so the page does not see
  // them, but they must not flip the state again.
  press({.key = "F11", .repeat = true});
  press({.key = "F11", .repeat = true});
  press({.key = "F11", .kind = fw::KeyEvent::Kind::up});
  auto record = main_record();
  EXPECT_TRUE(record.fullscreen);
  // Only the key-up reached the page; the press and its repeats were handled.
  ASSERT_EQ(record.keys_seen_by_page.size(), 1u);
  EXPECT_EQ(record.keys_seen_by_page[0].kind, fw::KeyEvent::Kind::up);

  // F11 with Alt held arrives marked as a system key. It has to toggle as well, which here takes
  // the window back out of full screen.
  press({.key = "F11", .system = true});
  EXPECT_FALSE(main_record().fullscreen);

  // Other keys are left unhandled, so F5 reaches the page and leaves the full-screen state alone.
  press({.key = "F5"});
  record = main_record();
  EXPECT_FALSE(record.fullscreen);
  EXPECT_EQ(record.keys_seen_by_page.back().key, "F5");
}

TEST_F(MainWindowTest, FullScreenQuestionFailingChangesNothing) {
  ASSERT_TRUE(start());
  // Set after start() so that the build is not affected. Without an answer the toggle cannot tell
  // entering from leaving, so it must stop before both the capture and the switch.
  tracing_->set_faults({.is_fullscreen = "no answer"});
  press({.key = "F11"});
  const auto record = main_record();
  EXPECT_FALSE(record.fullscreen);
  EXPECT_FALSE(settings_on_disk().has_value());
}

TEST_F(MainWindowTest, CaptureWithAFailingReadStoresNothingAndAFailingMaximisedReadsAsFalse) {
  ASSERT_TRUE(start());
  auto window = main_window();
  // A placement without a position is of no use, so this failure drops the whole store.
  tracing_->set_faults({.outer_position = "gone"});
  capture_main_placement(handle(), *window);
  EXPECT_FALSE(settings_on_disk().has_value());

  ASSERT_TRUE(window->maximize());
  // This set replaces the previous one, so the position can be read again. The maximised flag is
  // treated differently from the position: when it cannot be read it is stored as false, although
  // the window was maximised just above, and the rest is kept.
  tracing_->set_faults({.is_maximized = "gone"});
  capture_main_placement(handle(), *window);
  ASSERT_TRUE(settings_on_disk().has_value());
  EXPECT_FALSE(settings_on_disk()->window->maximized);
}

TEST_F(MainWindowTest, MenuActions) {
  ASSERT_TRUE(start());
  const std::string main(kMainWindowLabel);
  ASSERT_TRUE(page().click_menu(main, kLocalWorksheetsItem));
  EXPECT_EQ(main_record().url, std::string(kOrigin) + "/");
  ASSERT_TRUE(page().click_menu(main, kSettingsItem));
  EXPECT_EQ(main_record().url, std::string(kOrigin) + "/settings/desktop");
  // This item leaves the page alone and calls open_settings_window from the options; the fixture
  // counts the calls.
  ASSERT_TRUE(page().click_menu(main, kConnectionDetailsItem));
  EXPECT_EQ(settings_opened_.load(), 1);

  ASSERT_TRUE(page().click_menu(main, kFullScreenItem));
  auto record = main_record();
  EXPECT_TRUE(record.fullscreen);
  EXPECT_TRUE(record.menu->find(kFullScreenItem)->checked);
  // F11 and the menu drive the same switch, and the tick follows both.
  press({.key = "F11"});
  record = main_record();
  EXPECT_FALSE(record.fullscreen);
  EXPECT_FALSE(record.menu->find(kFullScreenItem)->checked);
}

TEST_F(MainWindowTest, ShowMainWindowBringsItBack) {
  ASSERT_TRUE(start());
  auto window = main_window();
  // Hiding and minimising first gives the show and unminimise steps something to undo.
  ASSERT_TRUE(window->hide());
  ASSERT_TRUE(window->minimize());
  show_main_window(handle());
  const auto record = main_record();
  EXPECT_TRUE(record.visible);
  EXPECT_FALSE(record.minimized);
  EXPECT_TRUE(record.focused);
}

TEST(LocalPageBase, OnlyAnAddressEndingInTheBlankPage) {
  EXPECT_EQ(local_page_base_of("app://pages.invalid/blank.html"), "app://pages.invalid/");
  // An empty base is a valid result: the address is exactly "blank.html", so nothing is left once
  // those ten characters are removed. It differs from nullopt, which means the address does not
  // end in the blank page.
  EXPECT_EQ(local_page_base_of("blank.html"), "");
  EXPECT_EQ(local_page_base_of("lank.html"), std::nullopt);
  // The match is on the end of the text, so even a short query after the page name gives no base.
  EXPECT_EQ(local_page_base_of("app://pages.invalid/blank.html?x"), std::nullopt);
  EXPECT_EQ(local_page_base_of(""), std::nullopt);
}

}  // namespace
}  // namespace orlix::app
