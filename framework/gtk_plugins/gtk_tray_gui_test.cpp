/*
 * Drives real GTK tray icons on a display and checks both directions: the menu widgets a tray
 * builds from a Menu, and the clicks and pointer events it hands back to a TraySink. Tests read
 * the widgets through rows_of and act on them through row_widget, then compare what a
 * RecordingSink collected. One test goes through the whole framework instead, changing the menu
 * from a second thread while the GTK loop runs. Each sink is made before its tray, so it outlives
 * the tray that reports to it. Without a display the tests fail.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "framework/gtk_plugins/gtk_tray.hpp"
#include "framework/gtk_plugins/gui_test_support.hpp"
#include "framework/gtk_plugins/message_box.hpp"
#include "framework/gtk_plugins/testing/fake_system_tray.hpp"
#include "framework/gtk_plugins/tray_backend.hpp"
#include "framework/headless/test_support.hpp"
#include "platform/process.hpp"

namespace orlix::fw::gtk_plugins {
namespace {

// Keeps reports in arrival order, so a test can check the sequence and also that nothing was
// reported.
class RecordingSink final : public TraySink {
 public:
  // The id is copied into a string of its own, so it stays readable after the callback returns.
  void on_tray_menu(std::string_view item_id) override { items.emplace_back(item_id); }
  void on_tray_icon(const TrayIconEvent& event) override { events.push_back(event); }
  std::vector<std::string> items;
  std::vector<TrayIconEvent> events;
};

// One row of a GTK menu as the user sees it.
struct Row {
  std::string label;  // empty for a separator
  bool check = false;
  bool active = false;
  bool sensitive = true;
  // Lets a whole menu be compared as one vector of rows.
  friend bool operator==(const Row&, const Row&) = default;
};

// Reads the top-level rows only; a submenu appears as its parent row. The list from GTK is a fresh
// one to free, but the widgets in it still belong to the menu.
std::vector<Row> rows_of(GtkWidget* menu) {
  std::vector<Row> rows;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* it = children; it != nullptr; it = it->next) {
    auto* item = static_cast<GtkWidget*>(it->data);
    Row row;
    // A separator is a menu item too, so it is told apart first and keeps the empty label.
    if (!GTK_IS_SEPARATOR_MENU_ITEM(item)) row.label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    row.check = GTK_IS_CHECK_MENU_ITEM(item);
    // The check on the left guards the cast: asking a plain item for its active state is a GTK
    // usage error.
    row.active = row.check && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    row.sensitive = gtk_widget_get_sensitive(item);
    rows.push_back(row);
  }
  g_list_free(children);
  return rows;
}

// Separators count towards the index. The result is borrowed from the menu, and is null when the
// index is past the end.
GtkWidget* row_widget(GtkWidget* menu, std::size_t index) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  auto* item = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
  g_list_free(children);
  return item;
}

// The check item takes its checked state first and its enabled state second, the reverse of this
// function's parameters: bridge_menu(true, false, "Off") gives an enabled, unchecked row. Row
// numbers used by the tests: 0 staad, 1 staad-state, 3 open, 4 settings, 6 quit, with separators
// at 2 and 5.
Menu bridge_menu(bool installed, bool on, std::string status) {
  return Menu{.items = {MenuItem::check("staad", "STAAD bridge", on, installed),
                        MenuItem::item("staad-state", std::move(status), false), MenuItem::separator(),
                        MenuItem::item("open", "Open Orlix"), MenuItem::item("settings", "Settings…"),
                        MenuItem::separator(), MenuItem::item("quit", "Quit")}};
}

// The pixels are static, so they are filled once and stay alive for whatever still views them
// after the return.
Image red_square() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(16 * 16 * 4);
    // Four bytes a pixel, 1024 in all: the first and last byte of each are set, giving opaque red.
    // The last round has i = 1020 and writes byte 1023.
    for (std::size_t i = 0; i < p.size(); i += 4) p[i] = 0xFF, p[i + 3] = 0xFF;
    return p;
  }();
  return Image::create(ByteData::view(pixels), 16, 16).value();
}

// Runs its tests once for each host listed in the Hosts instantiation.
class TrayOnScreen : public ::testing::TestWithParam<TrayHost> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running.
    if (!gtk_display_available()) GTEST_FAIL() << testing::kNoDisplay;
  }
  RecordingSink sink_;
};

TEST_P(TrayOnScreen, ShowsTheMenuAsGivenAndReportsChosenItems) {
  auto tray = GtkTray::create({.id = "test", .icon = red_square(), .tooltip = "Notes",
                               .menu = bridge_menu(false, false, "STAAD.Pro is not installed on this machine.")},
                              sink_, {.host = GetParam()});
  ASSERT_TRUE(tray.has_value()) << tray.error().message;
  // The host asked for must be the one in use, not another picked in its place.
  EXPECT_EQ((*tray)->host(), GetParam());
  GtkWidget* menu = (*tray)->menu_widget();
  const std::vector<Row> want = {
      {"STAAD bridge", true, false, false},
      {"STAAD.Pro is not installed on this machine.", false, false, false},
      {"", false, false, true},
      {"Open Orlix", false, false, true},
      {"Settings…", false, false, true},
      {"", false, false, true},
      {"Quit", false, false, true},
  };
  EXPECT_EQ(rows_of(menu), want);
  EXPECT_TRUE(sink_.items.empty());  // building it clicked nothing

  // Activating the item emits the signal a user's click would, without opening the menu on screen.
  gtk_menu_item_activate(GTK_MENU_ITEM(row_widget(menu, 3)));
  gtk_menu_item_activate(GTK_MENU_ITEM(row_widget(menu, 6)));
  EXPECT_EQ(sink_.items, (std::vector<std::string>{"open", "quit"}));

  // Replaced as a whole when the state changes.
  ASSERT_TRUE((*tray)->set_menu(bridge_menu(true, true, "Connected to model.std")).has_value());
  // Fetched again, because the earlier pointer belongs to the menu that was replaced.
  menu = (*tray)->menu_widget();
  EXPECT_EQ(rows_of(menu)[0], (Row{"STAAD bridge", true, true, true}));
  EXPECT_EQ(rows_of(menu)[1].label, "Connected to model.std");
  gtk_menu_item_activate(GTK_MENU_ITEM(row_widget(menu, 0)));
  EXPECT_EQ(sink_.items.back(), "staad");

  EXPECT_TRUE((*tray)->set_tooltip("Notes — busy").has_value());
  EXPECT_TRUE((*tray)->set_icon(red_square()).has_value());
  EXPECT_TRUE((*tray)->set_visible(false).has_value());
}

// Ids must be non-empty and unique, inside a submenu as well and whatever the kinds of the items
// that share one.
TEST_P(TrayOnScreen, ABadMenuIsRefusedAndTheOldOneStays) {
  auto tray = GtkTray::create({.id = "test", .menu = bridge_menu(true, false, "Off")}, sink_, {.host = GetParam()});
  ASSERT_TRUE(tray.has_value());
  GtkWidget* before = (*tray)->menu_widget();
  const Menu bad[] = {
      Menu{.items = {MenuItem::item("a", "A"), MenuItem::item("a", "Again")}},
      Menu{.items = {MenuItem::item("", "No id")}},
      Menu{.items = {MenuItem::submenu("More", {MenuItem::check("x", "X", true), MenuItem::item("x", "X")})}},
  };
  for (const auto& menu : bad) {
    EXPECT_FALSE((*tray)->set_menu(menu).has_value());
    // The same pointer shows that the old menu was left in place, not rebuilt with equal content.
    EXPECT_EQ((*tray)->menu_widget(), before);
  }
  // No menu is a valid request, unlike a bad one: it succeeds and leaves a menu widget with no
  // rows.
  EXPECT_TRUE((*tray)->set_menu(std::nullopt).has_value());
  EXPECT_TRUE(rows_of((*tray)->menu_widget()).empty());
}

TEST(TrayBackend, MakesGtkTraysAndForwardsEverythingElse) {
  if (!gtk_display_available()) GTEST_FAIL() << testing::kNoDisplay;
  auto inner = std::make_shared<testing::LoopBackend>();
  std::shared_ptr<Backend> backend = with_gtk_tray(inner);
  RecordingSink sink;
  auto tray = backend->create_tray({.id = "test", .menu = bridge_menu(false, false, "Off")}, sink);
  ASSERT_TRUE(tray.has_value()) << tray.error().message;
  EXPECT_NE(dynamic_cast<GtkTray*>(tray->get()), nullptr);
  EXPECT_TRUE(backend->on_ui_thread());
  // This text comes from LoopBackend, which shows that the call reached the wrapped backend.
  EXPECT_EQ(backend->monitors().error().message, "no monitors here");
}

// Keeps the GtkTray the framework had made, to look at its menu.
class SpyBackend final : public testing::LoopBackend {
 public:
  // The host is fixed to the status icon, so the test does not depend on which tray the desktop
  // offers.
  Result<std::unique_ptr<NativeTray>> create_tray(const TrayOptions& options, TraySink& sink) override {
    auto tray = GtkTray::create(options, sink, {.host = TrayHost::status_icon});
    if (!tray) return std::unexpected(tray.error());
    // Taken before the move below empties the pointer. The caller owns the tray, so this is valid
    // only while that tray lives.
    made = tray->get();
    return std::unique_ptr<NativeTray>(std::move(*tray));
  }
  GtkTray* made = nullptr;
};

TEST(TrayThroughTheFramework, AMenuSetFromAnotherThreadIsBuiltOnTheUiThreadAndClicksComeBack) {
  if (!gtk_display_available()) GTEST_FAIL() << testing::kNoDisplay;
  auto backend = std::make_shared<SpyBackend>();
  std::vector<std::string> clicked;
  std::shared_ptr<Tray> tray;
  AppBuilder builder;
  builder.setup([&](AppHandle& app) -> base::Result<void> {
    ORLIX_TRY(tray, app.create_tray({.id = "main-tray", .menu = bridge_menu(false, false, "Off")},
                                    [&](AppHandle&, std::string_view id) { clicked.emplace_back(id); },
                                    [](AppHandle&, const TrayIconEvent&) {}));
    return {};
  });
  auto app = builder.build(fw::testing::test_context(), backend);
  ASSERT_TRUE(app.has_value()) << app.error().message;

  // Empty until the thread has run, which tells "never called" from "called and succeeded". The
  // thread writes it and the test reads it after join(), so it needs no lock.
  std::optional<base::Result<void>> updated;
  std::thread bridge_thread;
  // Queued before run(), so it waits until the loop turns.
  backend->post([&] {
    // Set-up has run (it is the loop's first task): the menu changes from a
    // thread of its own, the way a bridge state change reaches it.
    bridge_thread = std::thread([&] {
      updated = tray->set_menu(bridge_menu(true, true, "Connected"));
      // Posted once set_menu has returned. Widgets may be touched only on the UI thread, so
      // looking at the menu and clicking it go back there.
      backend->post([&] {
        GtkWidget* menu = backend->made->menu_widget();
        EXPECT_EQ(rows_of(menu)[0], (Row{"STAAD bridge", true, true, true}));
        gtk_menu_item_activate(GTK_MENU_ITEM(row_widget(menu, 4)));
        // Exit is a further task, so that work queued by the click gets its turn before the loop
        // ends.
        backend->post([&] { app->handle().exit(0); });
      });
    });
  });
  EXPECT_EQ(app->run(), 0);
  // The exit was requested by a task this thread posted, so the thread has been started by now.
  // Destroying it unjoined would end the program.
  bridge_thread.join();
  ASSERT_TRUE(updated.has_value());
  EXPECT_TRUE(updated->has_value());
  EXPECT_EQ(clicked, (std::vector<std::string>{"settings"}));
}

INSTANTIATE_TEST_SUITE_P(Hosts, TrayOnScreen, ::testing::Values(TrayHost::status_icon, TrayHost::app_indicator),
                         [](const auto& info) {
                           // Names the cases by host instead of by number; the names must be
                           // unique and free of punctuation.
                           return info.param == TrayHost::status_icon ? std::string("StatusIcon")
                                                                      : std::string("AppIndicator");
                         });

TEST(StatusIconEvents, ClicksAndDoubleClicksReachTheSinkWithTheirButton) {
  if (!gtk_display_available()) GTEST_FAIL() << testing::kNoDisplay;
  RecordingSink sink;
  auto tray = GtkTray::create({.id = "test", .menu = bridge_menu(true, false, "Off")}, sink,
                              {.host = TrayHost::status_icon});
  ASSERT_TRUE(tray.has_value());
  struct Press {
    GdkEventType type;
    guint button;
  };
  // Four presses give three events: a click with button 1, a double click with 1, a double click
  // with 3, and nothing for the triple press.
  const Press presses[] = {{GDK_BUTTON_PRESS, 1}, {GDK_2BUTTON_PRESS, 1}, {GDK_2BUTTON_PRESS, 3},
                           {GDK_3BUTTON_PRESS, 1}};
  for (const auto& press : presses) {
    GdkEvent* event = gdk_event_new(press.type);
    event->button.button = press.button;
    // The signal returns a gboolean, so the emission needs a place to store it after the event
    // argument.
    gboolean handled = FALSE;
    g_signal_emit_by_name((*tray)->status_icon(), "button-press-event", event, &handled);
    // Emitting does not take the event over; the test made it and frees it.
    gdk_event_free(event);
  }
  ASSERT_EQ(sink.events.size(), 3u);  // a triple click adds nothing to its double click
  EXPECT_EQ(sink.events[0].kind, TrayIconEventKind::click);
  EXPECT_EQ(sink.events[1].kind, TrayIconEventKind::double_click);
  EXPECT_EQ(sink.events[1].button, 1);
  EXPECT_EQ(sink.events[2].kind, TrayIconEventKind::double_click);
  EXPECT_EQ(sink.events[2].button, 3);
}

// Runs the loop until `done` holds or about ten seconds pass.
bool spin_until(const std::function<bool()>& done) {
  // 1000 rounds of 10 ms make the ten seconds. Each round first handles everything pending without
  // blocking, then sleeps.
  for (int i = 0; i < 1000 && !done(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10 * 1000);
  }
  // Asked once more, so a condition met in the last round still counts.
  return done();
}

TEST(StatusIconEvents, InAnXEmbedTrayThePointerEnteringAndLeavingTheIconIsReported) {
  if (!gtk_display_available()) GTEST_FAIL() << testing::kNoDisplay;
  // XEmbed is an X11 protocol, so on another kind of display there is nothing to test.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not an X display";
  // With a tray already present, the host picked below would prove nothing about the fake panel.
  EXPECT_FALSE(xembed_tray_present());
  testing::FakeSystemTray panel(ORLIX_FAKE_XEMBED_TRAY);
  ASSERT_TRUE(panel.ready());
  ASSERT_TRUE(xembed_tray_present());

  RecordingSink sink;
  auto tray = GtkTray::create({.id = "test", .icon = red_square(), .tooltip = "Notes"}, sink);
  ASSERT_TRUE(tray.has_value());
  ASSERT_EQ((*tray)->host(), TrayHost::status_icon);  // picked because the tray is there
  // GtkStatusIcon is deprecated in GTK 3, hence the silenced warnings. Embedding is agreed with
  // the panel's process and finishes only while the loop runs, so the test spins for it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  ASSERT_TRUE(spin_until([&] { return gtk_status_icon_is_embedded((*tray)->status_icon()) != FALSE; }));
  G_GNUC_END_IGNORE_DEPRECATIONS

  // Move the real pointer onto the icon and away again.
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const int x = 0;  // the panel sits in the top-left corner, icons 32 pixels wide
  const int y = 0;
  // Starts well away from the icon, so the next warp crosses its edge; a pointer already resting
  // there would cause no enter event.
  gdk_device_warp(pointer, screen, x + 300, y + 300);
  gdk_device_warp(pointer, screen, x + 8, y + 8);
  ASSERT_TRUE(spin_until([&] {
    for (const auto& e : sink.events) if (e.kind == TrayIconEventKind::enter) return true;
    return false;
  }));
  gdk_device_warp(pointer, screen, x + 300, y + 300);
  // The leave must be the newest event, whereas the enter above may be anywhere in the list.
  ASSERT_TRUE(spin_until([&] { return !sink.events.empty() && sink.events.back().kind == TrayIconEventKind::leave; }));
}

}  // namespace
}  // namespace orlix::fw::gtk_plugins
