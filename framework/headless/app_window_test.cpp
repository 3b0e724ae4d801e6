// Windows, trays and the window-event hook on the headless backend.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "framework/app/app.hpp"
#include "framework/headless/headless_driver.hpp"
#include "framework/headless/headless_run.hpp"
#include "framework/headless/test_support.hpp"

namespace orlix::fw {
namespace {

// Covers windows and trays from both sides: the app changes them through handles and hooks, while
// the driver plays the user and the page and reads back what the backend recorded. The fixture's
// start() takes the set-up hook and a scale factor, and installs a window-event hook that logs
// closings and keeps the main window open. Close requests therefore pass through this log, in the
// order the hook saw them. Its methods lock, since the hook writes while the test thread reads.
struct HookLog {
  std::mutex mutex;
  std::vector<std::string> entries;  // "<label>:<event>"
  void add(std::string e) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(e));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return entries;
  }
};

// Kinds without a name return null, which keeps them out of the log and its exact comparison
// stable.
const char* name_of(WindowEventKind kind) {
  switch (kind) {
    case WindowEventKind::close_requested: return "close_requested";
    case WindowEventKind::destroyed: return "destroyed";
    default: return nullptr;
  }
}

// The driver and the run are optional because the backend they need is built in start(), once the
// scale is known.
class WindowTest : public ::testing::Test {
 protected:
  void start(SetupHook setup, double scale = 1.0) {
    backend_ = std::make_shared<HeadlessBackend>(HeadlessOptions{.scale_factor = scale});
    page_.emplace(backend_);
    AppBuilder builder;
    builder.setup(std::move(setup)).on_window_event([this](AppHandle&, Window& window, WindowEvent& event) {
      // Logged before the close decision, so a prevented close leaves its request in the log too.
      if (const char* name = name_of(event.kind())) log_.add(window.label() + ":" + name);
      // The main window only hides on close; others close.
      if (event.kind() == WindowEventKind::close_requested && window.label() == "main") {
        // The veto has to be set during the hook: the event is passed by reference and its state
        // decides whether the window is destroyed.
        event.prevent_close();
        (void)window.hide();
      }
    });
    run_.emplace(std::move(builder), testing::test_context(), backend_);
    ASSERT_TRUE(run_->started());
  }

  // Returns a plain result, so a set-up hook can use it as its last statement or pass it through
  // the macro.
  static base::Result<void> open(AppHandle& app, std::string label, std::string url = testing::kLocalUrl) {
    WindowOptions options;
    options.label = std::move(label);
    options.url = std::move(url);
    ORLIX_TRY_VOID(app.create_window(std::move(options)));
    return {};
  }

  std::shared_ptr<HeadlessBackend> backend_;
  std::optional<HeadlessDriver> page_;
  std::optional<HeadlessRun> run_;
  HookLog log_;
};

TEST_F(WindowTest, DuplicateLabelsAndBadLabelsAreRefused) {
  start([](AppHandle& app) { return open(app, "main"); });
  auto app = run_->handle();
  auto again = app.create_window({.label = "main"});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "A window labelled \"main\" already exists.");
  EXPECT_FALSE(app.create_window({.label = "has space"}).has_value());
  // Neither refused call may leave a half-registered window behind.
  EXPECT_EQ(app.windows().size(), 1u);
}

TEST_F(WindowTest, ClosePreventedHidesAndCloseAllowedDestroys) {
  start([](AppHandle& app) -> base::Result<void> {
    ORLIX_TRY_VOID(open(app, "main"));
    return open(app, "settings");
  });
  auto app = run_->handle();
  // The hook prevents this close, so the window stays registered but is hidden.
  ASSERT_TRUE(page_->request_close("main"));
  auto main = page_->window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_FALSE(main->visible);
  EXPECT_NE(app.get_window("main"), nullptr);

  // Fetched before the close so the test still holds a handle afterwards. Such a handle stays
  // usable: it reports itself closed, and its calls return an error.
  auto settings = app.get_window("settings");
  ASSERT_TRUE(page_->request_close("settings"));
  EXPECT_FALSE(page_->window("settings").has_value());
  EXPECT_EQ(app.get_window("settings"), nullptr);
  EXPECT_TRUE(settings->is_closed());
  EXPECT_EQ(settings->show().error().message, kWindowClosed);
  // There is no "main:destroyed" entry, which confirms that the veto stopped the close and did not
  // merely delay it.
  EXPECT_EQ(log_.get(), (std::vector<std::string>{"main:close_requested", "settings:close_requested",
                                                 "settings:destroyed"}));

  // A page asking its own window to close goes through the same hook.
  ASSERT_TRUE(page_->invoke("main", "plugin:window|close")->ok);
  EXPECT_TRUE(page_->window("main").has_value());
}

TEST_F(WindowTest, NavigationPolicyDecidesAndTheAddressIsMirrored) {
  start([](AppHandle& app) -> base::Result<void> {
    WindowOptions options;
    options.label = "main";
    options.url = "app://pages.invalid/blank.html";
    // Returning false refuses the address. The string_view is only inspected, not kept.
    options.on_navigation = [](std::string_view url) { return !url.starts_with("https://other."); };
    ORLIX_TRY_VOID(app.create_window(std::move(options)));
    return {};
  });
  auto main = run_->handle().get_window("main");
  EXPECT_EQ(main->url(), "app://pages.invalid/blank.html");
  ASSERT_TRUE(main->navigate("https://other.example/"));  // refused is not an error
  ASSERT_TRUE(main->navigate("https://app.example.com/workspace"));
  // Read from a thread that is not the UI thread, as a pool task would.
  std::string seen;
  // The address is mirrored outside the UI thread, so reading it here needs no round trip. The
  // join makes the result visible to the test.
  std::thread reader([&] { seen = main->url(); });
  reader.join();
  EXPECT_EQ(seen, "https://app.example.com/workspace");
  auto record = page_->window("main");
  // The backend keeps refused addresses, which is the one trace they leave since navigate() itself
  // reports success.
  EXPECT_EQ(record->refused_navigations, std::vector<std::string>{"https://other.example/"});
  ASSERT_TRUE(page_->page_navigate("main", "https://other.example/x"));
  // A navigation started by the page meets the same policy, so the last accepted address stands.
  EXPECT_EQ(main->url(), "https://app.example.com/workspace");
}

TEST_F(WindowTest, NewWindowRequestsGoToTheirOwnHookFirstAndDownloadAddressesAreNeverAskedOrShown) {
  std::vector<std::string> asked;
  start([&](AppHandle& app) -> base::Result<void> {
    WindowOptions handled{.label = "main", .url = "app://pages.invalid/blank.html"};
    handled.on_navigation = [&](std::string_view url) {
      asked.push_back("nav:" + std::string(url));
      return true;
    };
    // True means the hook dealt with the request itself. False passes the address on to
    // on_navigation, as for the one ending in "/pass-on".
    handled.on_new_window = [&](std::string_view url) {
      asked.push_back("new:" + std::string(url));
      return !url.ends_with("/pass-on");
    };
    // Addresses starting with this prefix are treated as downloads. The match includes the origin,
    // so a blob address of another origin is an ordinary navigation.
    handled.download_prefix = "blob:app://pages.invalid/";
    ORLIX_TRY_VOID(app.create_window(std::move(handled)));
    // Has no new-window hook, so its requests go straight to on_navigation, which refuses
    // everything.
    WindowOptions plain{.label = "plain", .url = "app://pages.invalid/blank.html"};
    plain.on_navigation = [&](std::string_view url) {
      asked.push_back("plain-nav:" + std::string(url));
      return false;
    };
    ORLIX_TRY_VOID(app.create_window(std::move(plain)));
    return {};
  });
  // Creating the windows can already consult the hooks about their first addresses; dropping those
  // leaves just the requests made below.
  asked.clear();
  ASSERT_TRUE(page_->page_open_window("main", "https://a.example/"));
  ASSERT_TRUE(page_->page_open_window("main", "https://a.example/pass-on"));
  ASSERT_TRUE(page_->page_open_window("plain", "https://b.example/"));
  ASSERT_TRUE(page_->page_navigate("main", "blob:app://pages.invalid/0f3c"));
  ASSERT_TRUE(page_->page_navigate("main", "blob:app://other.invalid/0f3c"));
  page_->flush();
  // The first request stops at its own hook, while "pass-on" appears twice, once for each hook.
  // The download address is missing because no hook was asked about it.
  EXPECT_EQ(asked, (std::vector<std::string>{"new:https://a.example/", "new:https://a.example/pass-on",
                                             "nav:https://a.example/pass-on", "plain-nav:https://b.example/",
                                             "nav:blob:app://other.invalid/0f3c"}));
  auto main = page_->window("main");
  EXPECT_EQ(main->downloads, std::vector<std::string>{"blob:app://pages.invalid/0f3c"});
  // Both requests are recorded, including the one the hook handled itself.
  EXPECT_EQ(main->new_window_requests.size(), 2u);
  EXPECT_EQ(main->url, "blob:app://other.invalid/0f3c");
  EXPECT_EQ(page_->window("plain")->new_window_requests, std::vector<std::string>{"https://b.example/"});
  EXPECT_EQ(page_->window("plain")->url, "");  // its hook refuses everything
}

TEST_F(WindowTest, GeometryInLogicalAndPhysicalPixels) {
  start([](AppHandle& app) { return open(app, "main"); }, 1.5);
  auto main = run_->handle().get_window("main");
  ASSERT_TRUE(main->set_size(LogicalSize{1440, 900}));
  ASSERT_TRUE(main->set_position(LogicalPosition{-8, 200}));
  // At scale 1.5, 1440 by 900 logical becomes 2160 by 1350 physical, and position -8, 200 becomes
  // -12, 300.
  EXPECT_EQ(main->inner_size().value(), (PhysicalSize{2160, 1350}));
  EXPECT_EQ(main->outer_position().value(), (PhysicalPosition{-12, 300}));
  EXPECT_EQ(main->scale_factor().value(), 1.5);
  // The frame adds height but no width, and the title bar counts in physical pixels without
  // scaling.
  EXPECT_EQ(main->outer_size().value(), (PhysicalSize{2160, 1350 + kTitleBarHeight}));
  ASSERT_TRUE(main->set_min_size(LogicalSize{880, 600}));
  ASSERT_TRUE(main->set_size(PhysicalSize{10, 10}));
  // The minimum of 880 by 600 logical is 1320 by 900 physical, so a request for 10 by 10 physical
  // is raised to that.
  EXPECT_EQ(main->inner_size().value(), (PhysicalSize{1320, 900}));

  ASSERT_TRUE(main->maximize());
  EXPECT_TRUE(main->is_maximized().value());
  ASSERT_TRUE(main->unmaximize());
  // The size from before maximizing comes back, so the maximized size must not overwrite it.
  EXPECT_EQ(main->inner_size().value(), (PhysicalSize{1320, 900}));
  ASSERT_TRUE(main->set_fullscreen(true));
  EXPECT_TRUE(main->is_fullscreen().value());
}

TEST_F(WindowTest, ShowHideFocusAndTitle) {
  start([](AppHandle& app) -> base::Result<void> {
    ORLIX_TRY_VOID(open(app, "main"));
    return open(app, "settings");
  });
  auto app = run_->handle();
  auto main = app.get_window("main");
  auto settings = app.get_window("settings");
  // The window created last holds the focus. Focusing main then has to take it away from settings,
  // as one window has it at a time.
  EXPECT_TRUE(settings->is_focused().value());
  ASSERT_TRUE(main->set_focus());
  EXPECT_TRUE(main->is_focused().value());
  EXPECT_FALSE(settings->is_focused().value());
  ASSERT_TRUE(main->minimize());
  // A minimized window gives up the focus even though nothing else asked for it.
  EXPECT_FALSE(main->is_focused().value());
  ASSERT_TRUE(main->unminimize());
  ASSERT_TRUE(main->hide());
  EXPECT_FALSE(main->is_visible().value());
  ASSERT_TRUE(main->show());
  ASSERT_TRUE(main->set_title("Workspace"));
  EXPECT_EQ(main->title().value(), "Workspace");
  ASSERT_TRUE(main->set_user_agent("UA OrlixTest/1"));
  EXPECT_EQ(main->user_agent().value(), "UA OrlixTest/1");
}

TEST_F(WindowTest, MenuAndKeyHandlers) {
  std::atomic<int> toggles = 0;
  start([&](AppHandle& app) -> base::Result<void> {
    WindowOptions options;
    options.label = "main";
    options.url = testing::kLocalUrl;
    // The last argument differs in meaning: for the check item false is unchecked, for the plain
    // item it is disabled.
    options.menu = Menu{{MenuItem::submenu("View", {MenuItem::check("full", "Full screen", false),
                                                    MenuItem::item("off", "Off", false)})}};
    options.on_menu = [&](Window& w, std::string_view id) {
      if (id == "full") {
        ++toggles;
        // The new state is computed once and used for both the window and the check mark, so the
        // two cannot drift apart.
        bool now = !w.is_fullscreen().value();
        (void)w.set_fullscreen(now);
        (void)w.set_menu_item_checked("full", now);
      }
    };
    options.on_key = [&](Window& w, const KeyEvent& e) {
      // False hands the key on to the page; true swallows it.
      if (e.key != "F11" || e.kind != KeyEvent::Kind::down) return false;
      // Holding the key down sends repeats. They are swallowed as well but must not toggle, or
      // full screen would flicker.
      if (!e.repeat) {
        ++toggles;
        (void)w.set_fullscreen(!w.is_fullscreen().value());
      }
      return true;
    };
    ORLIX_TRY_VOID(app.create_window(std::move(options)));
    return {};
  });
  ASSERT_TRUE(page_->click_menu("main", "full"));
  auto record = page_->window("main");
  EXPECT_TRUE(record->fullscreen);
  EXPECT_TRUE(record->menu->find("full")->checked);
  EXPECT_FALSE(page_->click_menu("main", "off").has_value());  // disabled
  EXPECT_FALSE(page_->click_menu("main", "nope").has_value());

  ASSERT_TRUE(page_->press_key("main", {.key = "F11"}));
  ASSERT_TRUE(page_->press_key("main", {.key = "F11", .repeat = true}));
  ASSERT_TRUE(page_->press_key("main", {.key = "a"}));
  // Read again because the earlier record was taken before the keys were pressed.
  record = page_->window("main");
  EXPECT_FALSE(record->fullscreen);
  // The menu click switched full screen on and the first F11 switched it off; the repeat added
  // nothing.
  EXPECT_EQ(toggles.load(), 2);
  // Both F11 presses were consumed by the handler, so the page saw just the "a".
  ASSERT_EQ(record->keys_seen_by_page.size(), 1u);
  EXPECT_EQ(record->keys_seen_by_page[0].key, "a");
}

TEST_F(WindowTest, TrayMenuAndIconEvents) {
  std::mutex m;
  std::vector<std::string> got;
  start([&](AppHandle& app) -> base::Result<void> {
    TrayOptions options;
    options.id = "tray";
    options.tooltip = "Tip";
    options.menu = Menu{{MenuItem::item("open", "Open"), MenuItem::separator(),
                         MenuItem::item("state", "Off", false)}};
    // The first callback receives menu choices by id, the second events on the icon itself.
    ORLIX_TRY_VOID(app.create_tray(
        options,
        [&](AppHandle&, std::string_view id) {
          std::lock_guard lock(m);
          got.push_back("menu:" + std::string(id));
        },
        [&](AppHandle&, const TrayIconEvent& e) {
          std::lock_guard lock(m);
          got.push_back(e.kind == TrayIconEventKind::double_click ? "double" : "other");
        }));
    return {};
  });
  ASSERT_TRUE(page_->click_tray_menu("tray", "open"));
  // The item is disabled, so the click fails and must not reach the menu callback.
  EXPECT_FALSE(page_->click_tray_menu("tray", "state").has_value());
  ASSERT_TRUE(page_->tray_icon_event("tray", {.kind = TrayIconEventKind::double_click}));
  // Replaces the whole menu instead of adding to it: three entries become one, and the tooltip is
  // left as it was.
  ASSERT_TRUE(run_->handle().tray("tray")->set_menu(Menu{{MenuItem::item("quit", "Quit")}}));
  EXPECT_EQ(page_->tray("tray")->menu->items.size(), 1u);
  EXPECT_EQ(page_->tray("tray")->tooltip, "Tip");
  std::lock_guard lock(m);
  // Holds just the accepted click and the double click, which confirms that the disabled item
  // stayed silent.
  EXPECT_EQ(got, (std::vector<std::string>{"menu:open", "double"}));
}

}  // namespace
}  // namespace orlix::fw
