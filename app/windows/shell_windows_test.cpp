// The Settings window, the update card and the tray as the program wires
// them (main_shell_windows), on the headless backend with the other seams
// recorded: the bridge answers with the view, installation and token state
// each test gives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/shell/shell_state.hpp"
#include "app/shell/window_events.hpp"
#include "app/testing/shell_harness.hpp"
#include "app/windows/main_shell_windows.hpp"
#include "app/windows/tray.hpp"
#include "app/windows/update_window.hpp"
#include "core/url/url.hpp"
#include "framework/context/png_image.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ShellHarness;
using url::FormPair;

constexpr std::string_view kNoTokenLine = "No token yet \xE2\x80\x94 mint one in Orlix and hand it over";
constexpr std::string_view kStoredLine = "A token for this machine is stored in the system keyring";
constexpr std::string_view kNotInstalled = "STAAD.Pro is not installed on this machine.";
constexpr std::string_view kTelemetry =
    "This app sends nothing anywhere except to Orlix and to its own update check.";

// A resource folder holding icons/tray-16.png (a 16 x 16 picture), or other
// bytes there, or nothing.
class Resources {
 public:
  enum class Icon { png, not_png, missing };
  // For a missing icon the folder itself still exists, so the path handed to the shell is valid
  // and just the file lookup fails.
  explicit Resources(Icon icon) {
    if (icon == Icon::missing) return;
    std::filesystem::create_directories(folder_.path() + "/icons");
    std::ofstream out(folder_.path() + "/icons/tray-16.png", std::ios::binary);
    if (icon == Icon::not_png) {
      // The name keeps its .png ending, so it is the content that has to be rejected and not the
      // extension.
      out << "GIF89a, not a PNG";
      return;
    }
    // Four bytes for each pixel: 16 * 16 * 4 = 1024 bytes, all 0xFF, which is opaque white.
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 0xFF);
    auto bytes = fw::encode_png(fw::Image::create(fw::ByteData::owned(pixels), 16, 16).value()).value();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string path() const { return folder_.path(); }

 private:
  orlix::testing::TempFolder folder_;
};

// The shell with the real window seam over the recording bridge, its Quit
// logged, its stderr kept.
class ShellWindowsTest : public ::testing::Test {
 protected:
  // May be called again within one test: emplace destroys the previous harness before it builds
  // the next, so a loop over cases gets a new shell each turn. The diagnostics file is the
  // exception, as it is shared by every start of the test.
  void start(double scale = 1.0, Resources::Icon icon = Resources::Icon::png) {
    resources_.emplace(icon);
    shell_.emplace(testing::HarnessOptions{.diagnostics = diagnostics_, .resource_folder = resources_->path()});
    // The backend is replaced before the start because the scale factor is fixed when it is made.
    // The page driver has to be rebuilt over the same backend, or it would drive the one the
    // harness came with.
    shell_->backend = std::make_shared<fw::HeadlessBackend>(fw::HeadlessOptions{.scale_factor = scale});
    shell_->page = fw::HeadlessDriver(shell_->backend);
    // The quit callback captures its own copy of the log pointer, so it does not reach back into
    // the fixture.
    auto log = shell_->log;
    windows_ = main_shell_windows({.main = {.diagnostics = diagnostics_},
                                   .bridge = shell_->fakes.bridge,
                                   .quit = [log](fw::AppHandle&) { log->add("quit"); }});
    // Must be set before start(), so that the shell starts with the real windows in this seam.
    shell_->seams.windows = windows_;
    ASSERT_TRUE(shell_->start());
  }
  // The shell goes first because it was given the diagnostics stream and may write to it while it
  // shuts down. The file is closed only after that.
  ~ShellWindowsTest() override {
    shell_.reset();
    std::fclose(diagnostics_);
  }

  ShellHarness& shell() { return *shell_; }
  fw::AppHandle app() { return shell_->app(); }
  testing::RecordingBridge& bridge() { return *shell_->fakes.bridge; }
  // Flushes what is buffered, then reads the whole file from its beginning. Reading up to the end
  // leaves the position there, so text written later is appended and not laid over the old.
  std::string diagnostics() {
    std::fflush(diagnostics_);
    std::rewind(diagnostics_);
    std::string text;
    for (int c; (c = std::fgetc(diagnostics_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

  // Opens Settings and waits until the window asked the bridge to watch.
  std::optional<fw::HeadlessWindowRecord> open_settings() {
    // The count is taken before the request, so a watch from an earlier opening is not mistaken
    // for this one. The watch is the last step of the build, so a new entry means that the window
    // exists. Call this only while no Settings window is open: bringing one forward asks for no
    // watch, and the wait would fail.
    const std::size_t watches = shell_->log->calls_starting("bridge.watch_bridge").size();
    auto handle = app();
    windows_->open_settings_window(handle);
    EXPECT_TRUE(shell_->log->wait_for([&] {
      return shell_->log->calls_starting("bridge.watch_bridge").size() > watches;
    }));
    shell_->page.flush();
    return shell_->page.window(kSettingsWindowLabel);
  }

  std::shared_ptr<ShellWindows> windows_;

 private:
  std::FILE* diagnostics_ = std::tmpfile();
  // Declared before the shell so that it is destroyed after it: the shell holds the path of this
  // folder.
  std::optional<Resources> resources_;
  std::optional<ShellHarness> shell_;
};

}  // namespace
}  // namespace orlix::app

namespace orlix::url {
// Readable failures: "name=value".
void PrintTo(const FormPair& pair, std::ostream* out) { *out << pair.name << "=" << pair.value; }
}  // namespace orlix::url

namespace orlix::app {
namespace {

// Parses what follows the first question mark, with the form encoding undone, so
// "?title=Orlix+Desktop" gives the pair title and "Orlix Desktop". An address without a query
// gives an empty list.
std::vector<FormPair> query_of(const std::string& address) {
  const auto mark = address.find('?');
  if (mark == std::string::npos) return {};
  return url::parse_form_urlencoded(std::string_view(address).substr(mark + 1));
}

// The expected pairs in page order, which matters because vectors compare element by element. A
// flag is "1" or empty, and a missing detail or link is still sent as a pair with an empty value,
// so the count stays at fifteen. The tooltip has text only when STAAD.Pro is not installed.
std::vector<FormPair> settings_pairs(std::string update, bool installed, const BridgeView& view,
                                     const TokenState& token) {
  return {{"version", "0.2.3"},
          {"origin", "https://app.orlix.example"},
          {"telemetry", std::string(kTelemetry)},
          {"update", std::move(update)},
          {"staadOn", view.on ? "1" : ""},
          {"staadEnabled", installed ? "1" : ""},
          {"staadLine", view.line},
          {"staadDetail", view.detail.value_or("")},
          {"staadLink", view.link.value_or("")},
          {"staadTooltip", installed ? "" : std::string(kNotInstalled)},
          {"tokenLine", token.line},
          {"tokenForget", token.can_forget ? "1" : ""},
          {"tokenForgetLabel", "Forget token"},
          {"sendDryRun", "Run a dry run first"},
          {"sendRefreshNote", "A dry run of a refresh reads the sheet, so it needs a token."}};
}

struct SettingsCase {
  std::string_view name;
  bool installed;
  BridgeView view;
  TokenState token;
};

// Installation and switch vary independently, so "absent but on" is a case of its own. The detail
// with angle brackets and an ampersand checks that such characters survive the encoding: a raw
// ampersand would split the pair in two.
const SettingsCase kSettingsCases[] = {
    {"absent, off, no token", false, {}, {std::string(kNoTokenLine), false}},
    {"installed, connected, stored",
     true,
     {.on = true, .line = "Connected \xC2\xB7 frame.std \xC2\xB7 24.00.01"},
     {std::string(kStoredLine), true}},
    {"installed, failed with a detail",
     true,
     {.on = true, .line = "The bridge failed to start", .detail = "staad-bridge.exe <b>exited</b> & left"},
     {"This build has nowhere to keep a token", false}},
    {"absent but on, waiting for a token",
     false,
     {.on = true, .line = "No token \xE2\x80\x94 set one up", .link = "set one up"},
     {std::string(kNoTokenLine), false}},
};

TEST_F(ShellWindowsTest, TheSettingsAddressCarriesTheFifteenValuesInOrder) {
  for (const SettingsCase& c : kSettingsCases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new shell, since a Settings window left from the case before would be
    // brought forward with its old address.
    start();
    bridge().installed = c.installed;
    bridge().set_view(c.view);
    bridge().set_token_state(c.token);
    auto window = open_settings();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->url.starts_with("app://pages.invalid/settings.html?")) << window->url;
    // No step here sets an update status, so the update pair is expected to hold the checking line
    // in every case.
    EXPECT_EQ(query_of(window->url), settings_pairs("Checking\xE2\x80\xA6", c.installed, c.view, c.token));
    EXPECT_EQ(window->title, "Orlix Desktop");
    EXPECT_TRUE(window->icon.has_value());
    // The scale is 1.0 here, so the physical size equals the logical 560 x 620.
    EXPECT_EQ(window->inner_size, (fw::PhysicalSize{560, 620}));
    EXPECT_FALSE(window->resizable);
  }
}

TEST_F(ShellWindowsTest, APoisonedUpdateLockGivesTheCheckingLine) {
  start();
  {
    // The inner block releases the guard before Settings is opened. Held any longer, it would keep
    // the gathering waiting for the lock.
    auto guard = app().state<Shell>()->update_status().lock();
    ASSERT_TRUE(guard);
    guard->poison();
  }
  auto window = open_settings();
  ASSERT_TRUE(window);
  // Index 3 is the fourth pair, after version, origin and telemetry.
  EXPECT_EQ(query_of(window->url).at(3), (FormPair{"update", "Checking\xE2\x80\xA6"}));
}

TEST_F(ShellWindowsTest, ASecondOpenBringsTheOneWindowForwardWithACheckAndACensus) {
  start();
  ASSERT_TRUE(open_settings());
  // The first open builds the window: one watch, and neither a check nor a census, which belong to
  // the other branch.
  EXPECT_THAT(shell().log->calls_starting("bridge.watch_bridge"), ElementsAre("bridge.watch_bridge"));
  EXPECT_TRUE(shell().log->calls_starting("bridge.spawn_bridge_check").empty());
  EXPECT_TRUE(shell().log->calls_starting("bridge.spawn_census").empty());

  // Settings is hidden and the focus given to main, so that being visible and focused below can
  // only come from the second open.
  ASSERT_TRUE(app().get_window(kSettingsWindowLabel)->hide());
  ASSERT_TRUE(app().get_window("main")->set_focus());
  auto handle = app();
  windows_->open_settings_window(handle);
  // A flush is enough here: with the window already there, nothing goes through the blocking pool.
  shell().page.flush();

  auto window = shell().page.window(kSettingsWindowLabel);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
  // Main and the one Settings window.
  EXPECT_EQ(app().windows().size(), 2u);
  EXPECT_THAT(shell().log->calls_starting("bridge.spawn_bridge_check"), ElementsAre("bridge.spawn_bridge_check"));
  EXPECT_THAT(shell().log->calls_starting("bridge.spawn_census"), ElementsAre("bridge.spawn_census"));
  // Still the single watch of the first open, so the window was not built again.
  EXPECT_THAT(shell().log->calls_starting("bridge.watch_bridge"), ElementsAre("bridge.watch_bridge"));
}

// The values are gathered off the UI thread; an open asked for meanwhile
// is dropped, not queued behind it: one gathering, one window, one watch.
TEST_F(ShellWindowsTest, AnOpenWhileSettingsIsStillOpeningIsDropped) {
  start();
  std::mutex mutex;
  std::condition_variable changed;
  bool gathering = false;
  bool released = false;
  // Holds the gathering task inside token_state: it reports that it got there, then sleeps until
  // the test releases it. That keeps the opening claimed for as long as the test needs.
  bridge().on_token_state = [&] {
    std::unique_lock lock(mutex);
    gathering = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  auto handle = app();
  windows_->open_settings_window(handle);
  {
    std::unique_lock lock(mutex);
    // Waiting for the signal makes sure that the second open falls inside the gathering. The ten
    // seconds turn a gathering that never starts into a failure and not a hang.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return gathering; }));
  }
  // No window exists yet and the busy flag is set, so this call returns without starting a task.
  windows_->open_settings_window(handle);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(shell().log->wait_for([&] { return shell().log->contains("bridge.watch_bridge"); }));
  shell().page.flush();

  EXPECT_TRUE(shell().page.window(kSettingsWindowLabel));
  EXPECT_EQ(app().windows().size(), 2u);
  // One token read means that one gathering ran. A second one would have left its own entry even
  // if it had built no window.
  EXPECT_THAT(shell().log->calls_starting("bridge.token_state"), ElementsAre("bridge.token_state"));
  EXPECT_THAT(shell().log->calls_starting("bridge.watch_bridge"), ElementsAre("bridge.watch_bridge"));
  EXPECT_TRUE(shell().log->calls_starting("bridge.spawn_bridge_check").empty());
  // The hook refers to locals of this test, while the bridge belongs to the fixture and lives on
  // after them.
  bridge().on_token_state = nullptr;
}

// Once the quit has begun (and has hidden everything), no way of asking for
// a window shows one: a later start's, the tray's, the update check's,
// Settings' and the sign-in callback's.
TEST_F(ShellWindowsTest, OnceTheQuitHasBegunNothingShowsAWindow) {
  struct Case {
    std::string_view name;
    bool settings_open;  // a hidden Settings window exists already
    std::function<void(ShellWindows&, fw::AppHandle&, ShellHarness&)> ask;
  };
  const Case cases[] = {
      {"show main", false, [](ShellWindows& w, fw::AppHandle& app, ShellHarness&) { w.show_main_window(app); }},
      {"tray double click", false,
       [](ShellWindows&, fw::AppHandle&, ShellHarness& shell) {
         // The event itself is delivered and accepted; what must not follow is a visible main
         // window.
         EXPECT_TRUE(shell.page.tray_icon_event(kTrayId, {fw::TrayIconEventKind::double_click, 1}));
       }},
      {"open Settings", false,
       [](ShellWindows& w, fw::AppHandle& app, ShellHarness&) { w.open_settings_window(app); }},
      {"bring Settings forward", true,
       [](ShellWindows& w, fw::AppHandle& app, ShellHarness&) { w.open_settings_window(app); }},
      {"update card", false,
       [](ShellWindows& w, fw::AppHandle& app, ShellHarness&) {
         // The call reports success even during the quit. That no card was made shows in the
         // window count below.
         EXPECT_TRUE(w.open_update_window(app, "9.9.9"));
       }},
      {"sign-in callback", false,
       [](ShellWindows& w, fw::AppHandle& app, ShellHarness&) {
         w.open_sign_in_callback(app, "orlix://auth/callback?code=abc");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    if (c.settings_open) {
      ASSERT_TRUE(open_settings());
    }
    // Everything is hidden beforehand, so a window found visible at the end was shown by the
    // request under test.
    for (const auto& window : app().windows()) {
      ASSERT_TRUE(window->hide());
    }
    ASSERT_TRUE(app().state<Shell>()->begin_quit());
    // Counted after the setup, so it is 2 where a Settings window already exists and 1 otherwise.
    // The request must leave it unchanged.
    const std::size_t windows = app().windows().size();
    auto handle = app();
    c.ask(*windows_, handle, shell());
    shell().page.flush();
    EXPECT_EQ(app().windows().size(), windows);
    for (const auto& window : app().windows())
      EXPECT_FALSE(shell().page.window(window->label())->visible) << window->label();
    // Matters most for the case that brings Settings forward: the refused show has to stop the
    // bridge check as well.
    EXPECT_TRUE(shell().log->calls_starting("bridge.spawn_bridge_check").empty());
  }
}

// Settings was still gathering its values when the quit began: the window
// it would have built never comes.
TEST_F(ShellWindowsTest, ASettingsWindowStillOpeningWhenTheQuitBeginsIsNeverBuilt) {
  start();
  std::mutex mutex;
  std::condition_variable changed;
  bool gathering = false;
  bool released = false;
  // The same hold as in the test before: the values are stuck half gathered until released is set.
  bridge().on_token_state = [&] {
    std::unique_lock lock(mutex);
    gathering = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  auto handle = app();
  windows_->open_settings_window(handle);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return gathering; }));
  }
  // The quit starts after open_settings_window has passed its own quitting check. Only the second
  // check, in the closure posted to the UI thread, can still prevent the window.
  ASSERT_TRUE(app().state<Shell>()->begin_quit());
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  // The build is posted as soon as the values are in: a window that was
  // going to come is there well within this.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // Ends early once a window appears, so only the passing run takes the full second. Each flush
  // lets posted UI work finish before the next look.
  while (std::chrono::steady_clock::now() < until && !app().get_window(kSettingsWindowLabel)) {
    shell().page.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(app().get_window(kSettingsWindowLabel));
  // The watch is the last step of a successful build, so its absence confirms that the build did
  // not get through.
  EXPECT_FALSE(shell().log->contains("bridge.watch_bridge"));
  bridge().on_token_state = nullptr;
}

TEST_F(ShellWindowsTest, ConnectionDetailsOpensSettingsAndClosingItReleasesTheWatcher) {
  start();
  ASSERT_TRUE(shell().page.click_menu("main", kConnectionDetailsItem));
  // The menu click only starts the opening, and the values are gathered on another thread, so the
  // test waits for the watch before it looks for the window.
  ASSERT_TRUE(shell().log->wait_for([&] { return shell().log->contains("bridge.watch_bridge"); }));
  ASSERT_TRUE(app().get_window(kSettingsWindowLabel));
  ASSERT_TRUE(shell().page.request_close(std::string(kSettingsWindowLabel)));
  // Closing has to give back what opening took: the release is the counterpart of the watch above.
  ASSERT_TRUE(shell().log->wait_for([&] { return shell().log->contains("bridge.release_bridge_watcher"); }));
}

TEST_F(ShellWindowsTest, TheCardIsAFramelessTopmostCardAtTheMainWindowsCorner) {
  start(1.5);
  auto main = app().get_window("main");
  ASSERT_TRUE(main->set_position(fw::PhysicalPosition{0, 0}));
  // set_size takes the inner size, so the title bar is subtracted to give an outer height of 1800.
  ASSERT_TRUE(main->set_size(fw::PhysicalSize{2880, 1800 - fw::kTitleBarHeight}));
  auto handle = app();
  ASSERT_TRUE(windows_->open_update_window(handle, "9.9.9"));

  auto card = shell().page.window(kUpdateWindowLabel);
  ASSERT_TRUE(card);
  // The version goes into the title text, and its spaces are form encoded as plus signs.
  EXPECT_EQ(card->url, "app://pages.invalid/update.html?title=Orlix+Desktop+9.9.9+is+ready");
  EXPECT_EQ(card->title, "Orlix Desktop");
  EXPECT_EQ(card->inner_size, (fw::PhysicalSize{450, 156}));  // 300 x 104 at 150 %
  EXPECT_FALSE(card->decorations);
  EXPECT_TRUE(card->always_on_top);
  EXPECT_TRUE(card->skip_taskbar);
  EXPECT_FALSE(card->resizable);
  // The main window is 1920 x 1200 logical. Across, 1920 - 300 - 16 = 1604, times 1.5 is 2406;
  // down, 1200 - 104 - 16 = 1080, times 1.5 is 1620.
  EXPECT_EQ(card->outer_position, (fw::PhysicalPosition{2406, 1620}));  // (1604, 1080) logical
}

TEST_F(ShellWindowsTest, ThereIsOneCardAtATimeAndWithoutMainItStaysWhereItWasPut) {
  start();
  auto handle = app();
  ASSERT_TRUE(windows_->open_update_window(handle, "9.9.9"));
  // Succeeds without touching the open card, which goes on naming 9.9.9.
  ASSERT_TRUE(windows_->open_update_window(handle, "9.9.10"));
  EXPECT_EQ(shell().page.window(kUpdateWindowLabel)->url,
            "app://pages.invalid/update.html?title=Orlix+Desktop+9.9.9+is+ready");
  EXPECT_EQ(app().windows().size(), 2u);

  windows_->close_update_window(handle);
  shell().page.flush();
  EXPECT_FALSE(app().get_window(kUpdateWindowLabel));

  // Without main there is no corner to measure from, so the new card keeps the position it was
  // created with, (0, 0) on this backend.
  ASSERT_TRUE(app().get_window("main")->destroy());
  ASSERT_TRUE(windows_->open_update_window(handle, "9.9.10"));
  auto card = shell().page.window(kUpdateWindowLabel);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->url, "app://pages.invalid/update.html?title=Orlix+Desktop+9.9.10+is+ready");
  EXPECT_EQ(card->outer_position, (fw::PhysicalPosition{0, 0}));
}

// Position and size go in as physical pixels, and the result is logical. In the third case the
// monitor lies to the left of the origin: across, -1920 + 1920 - 300 - 16 = -316; down, 0 + 1080 -
// 104 - 16 = 960.
TEST(UpdateCardPosition, SixteenPixelsInsideTheBottomRightCorner) {
  struct Case {
    fw::PhysicalPosition position;
    fw::PhysicalSize size;
    double scale;
    fw::LogicalPosition want;
  };
  const Case cases[] = {
      {{0, 0}, {2880, 1800}, 1.5, {1604, 1080}},
      {{100, 50}, {1440, 900}, 1.0, {1224, 830}},
      {{-1920, 0}, {1920, 1080}, 1.0, {-316, 960}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update_card_position(c.position, c.size, c.scale), c.want);
  }
}

// The whole menu in order. The bridge switch takes two separate flags, its tick from on and
// whether it can be pressed from installed. The state line under it is permanently disabled, as it
// is there to be read.
std::vector<fw::MenuItem> tray_entries(bool installed, bool on, std::string line) {
  return {fw::MenuItem::check("staad", "STAAD bridge", on, installed),
          fw::MenuItem::item("staad-state", std::move(line), false),
          fw::MenuItem::separator(),
          fw::MenuItem::item("open", "Open Orlix"),
          fw::MenuItem::item("settings", "Settings\xE2\x80\xA6"),
          fw::MenuItem::separator(),
          fw::MenuItem::item("quit", "Quit")};
}

TEST_F(ShellWindowsTest, TheTrayIsTheProgramsIconWithItsTooltipAndNoMenuOnALeftClick) {
  start();
  auto tray = shell().page.tray(kTrayId);
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "Orlix Desktop");
  EXPECT_FALSE(tray->menu_on_left_click);
  ASSERT_TRUE(tray->icon);
  // The width of the picture that Resources wrote, so the icon came from the resource folder.
  EXPECT_EQ(tray->icon->width(), 16u);
  ASSERT_TRUE(tray->menu);
  // The recording bridge starts out not installed and off, which is what the first menu has to
  // show.
  EXPECT_EQ(tray->menu->items, tray_entries(false, false, std::string(kNotInstalled)));
}

TEST_F(ShellWindowsTest, TheTrayMenuShowsTheInstallationAndTheBridgeAsTheyAreAtEachRefresh) {
  struct Case {
    bool installed;
    BridgeView view;
    std::vector<fw::MenuItem> want;
  };
  // A missing installation wins over the bridge's own line: in the second case the switch is
  // ticked, yet the text is not "Starting". The last case shows that a failure's detail stays out
  // of the menu.
  const Case cases[] = {
      {false, {}, tray_entries(false, false, std::string(kNotInstalled))},
      {false, {.on = true, .line = "Starting\xE2\x80\xA6"}, tray_entries(false, true, std::string(kNotInstalled))},
      {true, {}, tray_entries(true, false, "Off")},
      {true,
       {.on = true, .line = "Connected \xC2\xB7 frame.std \xC2\xB7 24.00.01"},
       tray_entries(true, true, "Connected \xC2\xB7 frame.std \xC2\xB7 24.00.01")},
      {true,
       {.on = true, .line = "The bridge failed to start", .detail = "gone"},
       tray_entries(true, true, "The bridge failed to start")},
  };
  // One start serves all the cases, so each menu has to replace the one before it on the same
  // tray.
  start();
  auto handle = app();
  for (const Case& c : cases) {
    bridge().installed = c.installed;
    bridge().set_view(c.view);
    windows_->refresh_tray_menu(handle);
    shell().page.flush();
    EXPECT_EQ(shell().page.tray(kTrayId)->menu->items, c.want) << c.view.line;
  }
}

TEST_F(ShellWindowsTest, ARefreshWhileTheUiThreadIsBusyReturnsAtOnceAndTheMenuFollows) {
  start();
  std::mutex mutex;
  std::condition_variable changed;
  bool busy = false;
  bool release = false;
  // Parks the UI thread inside this closure until release is set. The wait further down makes sure
  // that it is really held before any refresh is asked for.
  ASSERT_TRUE(app().run_on_ui([&] {
    std::unique_lock lock(mutex);
    busy = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  }));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return busy; });
  }
  // The UI thread is held: a refresh that waited for it would never return.
  bridge().installed = true;
  bridge().set_view({.on = true, .line = "Starting\xE2\x80\xA6"});
  auto handle = app();
  windows_->refresh_tray_menu(handle);
  // The view changes between the two refreshes while neither can reach the menu, so the final menu
  // must show this later line and not "Starting".
  bridge().set_view({.on = true, .line = "STAAD.Pro is not running \xE2\x80\x94 open a model"});
  windows_->refresh_tray_menu(handle);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  // Only after the release: the flush needs the UI thread to work through what was posted to it.
  shell().page.flush();
  EXPECT_EQ(shell().page.tray(kTrayId)->menu->items,
            tray_entries(true, true, "STAAD.Pro is not running \xE2\x80\x94 open a model"));
}

TEST_F(ShellWindowsTest, TheTrayMenuEntriesDoWhatTheySay) {
  start();
  ASSERT_TRUE(app().get_window("main")->hide());
  ASSERT_TRUE(shell().page.click_tray_menu(kTrayId, "open"));
  shell().page.flush();
  EXPECT_TRUE(shell().page.window("main")->visible);

  // The switch can be pressed only where STAAD.Pro is installed; the line
  // under it never.
  EXPECT_FALSE(shell().page.click_tray_menu(kTrayId, "staad"));
  // Changing the bridge alone does not alter the menu already built. The switch becomes pressable
  // with the refresh below.
  bridge().installed = true;
  auto handle = app();
  windows_->refresh_tray_menu(handle);
  shell().page.flush();
  ASSERT_TRUE(shell().page.click_tray_menu(kTrayId, "staad"));
  EXPECT_FALSE(shell().page.click_tray_menu(kTrayId, "staad-state"));
  // The fixture's quit only writes to the log, so the shell keeps running and the settings entry
  // can still be tried.
  ASSERT_TRUE(shell().page.click_tray_menu(kTrayId, "quit"));
  ASSERT_TRUE(shell().page.click_tray_menu(kTrayId, "settings"));
  ASSERT_TRUE(shell().log->wait_for([&] { return shell().log->contains("bridge.watch_bridge"); }));
  EXPECT_TRUE(app().get_window(kSettingsWindowLabel));
  // Exactly one toggle: neither the refused press before the installation nor the one on the state
  // line reached the bridge.
  EXPECT_THAT(shell().log->calls_starting("bridge.toggle_bridge"), ElementsAre("bridge.toggle_bridge"));
  EXPECT_THAT(shell().log->calls_starting("quit"), ElementsAre("quit"));
}

TEST_F(ShellWindowsTest, ADoubleClickWithAnyButtonShowsMainAndThePointerEnteringChecksTheBridge) {
  struct Case {
    fw::TrayIconEvent event;
    bool shows_main;
    bool checks;
  };
  // The double click is tried with buttons 1 and 3 to show that the button does not matter. A
  // single click, a move and a leave must do neither thing.
  const Case cases[] = {
      {{fw::TrayIconEventKind::double_click, 1}, true, false},
      {{fw::TrayIconEventKind::double_click, 3}, true, false},
      {{fw::TrayIconEventKind::enter, 1}, false, true},
      {{fw::TrayIconEventKind::click, 1}, false, false},
      {{fw::TrayIconEventKind::click, 3}, false, false},
      {{fw::TrayIconEventKind::move, 1}, false, false},
      {{fw::TrayIconEventKind::leave, 1}, false, false},
  };
  start();
  for (const Case& c : cases) {
    // Puts the event kind and the button into one number for the failure message: with the button
    // below ten, the last digit is the button and the rest is the kind.
    SCOPED_TRACE(static_cast<int>(c.event.kind) * 10 + c.event.button);
    // Hidden again for each case, since a double click earlier in the table has left main visible.
    ASSERT_TRUE(app().get_window("main")->hide());
    // The cases share one log, so the check is measured as an increase over this count and not as
    // a total.
    const auto checks = shell().log->calls_starting("bridge.spawn_bridge_check").size();
    ASSERT_TRUE(shell().page.tray_icon_event(kTrayId, c.event));
    shell().page.flush();
    EXPECT_EQ(shell().page.window("main")->visible, c.shows_main);
    EXPECT_EQ(shell().log->calls_starting("bridge.spawn_bridge_check").size(), checks + (c.checks ? 1 : 0));
  }
}

TEST_F(ShellWindowsTest, AMissingOrForeignTrayIconIsOneLineAndTheStartGoesOn) {
  for (auto icon : {Resources::Icon::missing, Resources::Icon::not_png}) {
    start(1.0, icon);
    EXPECT_FALSE(shell().page.tray(kTrayId));
    EXPECT_TRUE(app().get_window("main"));
    // The update check being run shows that the start went on after the tray icon had failed.
    EXPECT_TRUE(shell().log->wait_for([&] { return shell().log->contains("updates.run_update_check"); }));
    EXPECT_THAT(diagnostics(), HasSubstr("Orlix Desktop: the tray icon was not installed \xE2\x80\x94 "));
  }
}

}  // namespace
}  // namespace orlix::app
