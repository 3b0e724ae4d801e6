// The program's own windows under Xvfb, with the program in-process and the
// seams it has in this build: "Connection details…" and the Settings
// window, the update card, and the sign-in wait page in the main window.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "app/shell/window_events.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/sign_in_wait.hpp"
#include "app/windows/update_window.hpp"
#include "framework/gtk_plugins/testing/fake_system_tray.hpp"
#include "platform/memory_credential_store.hpp"
#include "testing/net/loopback_server.hpp"
#include "tests/gui/page_script.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// Compared character for character with the settings page's update line once a check has ended, so
// a change to the program's wording has to be made here too.
constexpr std::string_view kNotConfiguredLine =
    "Automatic updates are not configured for this build. Check the download page for a newer installer.";

// Resolves once test() holds, re-checked on every change of the document.
constexpr std::string_view kUntil = R"JS(
const $ = (id) => document.getElementById(id);
const until = (test) => new Promise((resolve, reject) => {
  if (test()) return resolve();
  const observer = new MutationObserver(() => {
    if (!test()) return;
    observer.disconnect();
    resolve();
  });
  observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  setTimeout(() => { observer.disconnect(); reject(new Error("never came")); }, 15000);
});
)JS";

// Gives each test its own running program whose main window has already loaded a page from a
// loopback server. Tests then act from two sides: on the native windows through the program's
// handle, and inside a page through script(), which picks the window by label.
class ProgramWindowsGui : public ::testing::Test {
 protected:
  // The order matters: the store's failure and the page's route are set before the program starts,
  // because it is started with both. A fatal failure here skips the test body, but TearDown still
  // runs.
  void SetUp() override {
    // The token line must not depend on this machine's keyring, nor on a
    // session bus an earlier test of this process reached (GLib keeps its
    // connection): with no store to reach the real bridge says there is
    // nowhere to keep a token.
    no_store_.fail(platform::CredentialOp::read, platform::no_store_error());
    server_.add("/workspace", "text/html", "<!doctype html><title>Workspace</title><p>ok</p>");
    // Held in an optional because the options need the server's origin, and the run must not begin
    // before the lines above are done.
    program_.emplace(ProgramRunOptions{.origin = server_.origin(),
                                       .seams = program_seams(&no_store_),
                                       .resource_folder = std::string(ORLIX_PROGRAM_RESOURCES)});
    ASSERT_TRUE(program_->started()) << program_->error();
    // Waits until the main window has committed the workspace page, so a test never starts during
    // that first load, and a later count of commits already includes this one.
    ASSERT_TRUE(program_->inbox.wait_for("committed", [&](const Json& j) {
      return j["label"] == "main" && j["url"] == workspace();
    }));
  }
  void TearDown() override {
    // The program may not have been made if set-up ended early. Where it was, its exit code is
    // part of every test: anything but 0 fails it.
    if (program_) {
      EXPECT_EQ(program_->stop(0), 0);
    }
  }

  std::string workspace() const { return server_.origin() + "/workspace"; }
  ProgramRun& program() { return *program_; }
  // Puts kUntil in front of the body, so each script can use $ and until() without defining them.
  // The body may await and return a value, which comes back as JSON. A condition that never holds
  // rejects after 15 seconds.
  base::Result<Json> script(std::string_view label, std::string_view body) {
    return run_page_script(
        [this](std::string_view window, std::function<void(fw::gtk::GtkWebWindow&)> fn) {
          return program_->with_gtk(window, std::move(fn));
        },
        label, std::string(kUntil) + std::string(body));
  }
  // Matches on the label alone, whatever page was committed, so it suits a window's first load.
  // For a second load in the same window, count the commits instead, as the Cancel test does.
  bool committed(std::string_view label) {
    return program_->inbox
        .wait_for("committed", [label](const Json& j) { return j["label"] == std::string(label); })
        .has_value();
  }
  // Activates the real menu item, so the path from the menu to the window is tested too. A failed
  // ASSERT here leaves only this helper, and the calling test goes on.
  void press_connection_details() {
    ASSERT_TRUE(program_->with_gtk("main", [](fw::gtk::GtkWebWindow& w) {
      gtk_menu_item_activate(GTK_MENU_ITEM(w.menu_bar()->item(std::string(app::kConnectionDetailsItem))));
    }));
  }

 private:
  // The program's seams are given a pointer to this store, so it is declared before program_.
  // Members are destroyed in reverse order, so the program goes first, then the server, then the
  // store.
  platform::MemoryCredentialStore no_store_;
  LoopbackServer server_;
  std::optional<ProgramRun> program_;
};

// Two presses come before the window's page is known to have committed and one after, so neither a
// window still opening nor one already open may lead to a second.
TEST_F(ProgramWindowsGui, ConnectionDetailsOpensOneSettingsWindowAndItsUpdateCheckEndsOnTheProgramsLine) {
  press_connection_details();
  press_connection_details();
  ASSERT_TRUE(committed(app::kSettingsWindowLabel));
  press_connection_details();

  auto settings = program().handle().get_window(app::kSettingsWindowLabel);
  ASSERT_TRUE(settings);
  // Main and settings make 2; a duplicate settings window would make it 3.
  EXPECT_EQ(program().handle().windows().size(), 2u);
  EXPECT_EQ(settings->title(), std::string("Orlix Desktop"));
  EXPECT_EQ(settings->inner_size(), (fw::PhysicalSize{560, 620}));
  EXPECT_EQ(settings->is_resizable(), false);

  // The page shows a dash as its version until it is filled in, so the lines are read only after
  // that has changed.
  auto drawn = script("settings", R"JS(
await until(() => $("version").textContent !== "—");
return {version: $("version").textContent, origin: $("origin").textContent, update: $("update-line").textContent,
        staad: $("staad-line").textContent, token: $("token-line").textContent};
)JS");
  ASSERT_TRUE(drawn) << drawn.error().message;
  EXPECT_EQ((*drawn)["version"], "0.2.3");
  EXPECT_EQ((*drawn)["staad"], "Off");
  EXPECT_EQ((*drawn)["token"], "This build has nowhere to keep a token");

  // The line is read in the same turn as the click, before any later answer can replace it, which
  // is how the short-lived "Checking…" is caught. Only then does the script wait for the text to
  // change.
  auto checked = script("settings", R"JS(
const line = $("update-line");
await until(() => $("version").textContent !== "—");
$("check-updates").click();
const first = line.textContent;
await until(() => line.textContent !== "Checking…");
return {first, last: line.textContent};
)JS");
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ((*checked)["first"], "Checking\xE2\x80\xA6");
  EXPECT_EQ((*checked)["last"], kNotConfiguredLine);
}

TEST_F(ProgramWindowsGui, TheCardShowsItsTitleAtTheMainWindowsCornerAndLaterClosesIt) {
  auto handle = program().handle();
  auto main = handle.get_window("main");
  // Moved before the card opens, so the card has to follow the main window's frame and not some
  // fixed spot.
  ASSERT_TRUE(main->set_position(fw::LogicalPosition{40, 30}));
  ASSERT_TRUE(app::open_update_window(handle, "9.9.9"));
  ASSERT_TRUE(committed(app::kUpdateWindowLabel));
  auto card = handle.get_window(app::kUpdateWindowLabel);
  ASSERT_TRUE(card);

  auto title = script("update", R"JS(
await until(() => $("title").textContent !== "—");
return $("title").textContent;
)JS");
  ASSERT_TRUE(title) << title.error().message;
  EXPECT_EQ(*title, "Orlix Desktop 9.9.9 is ready");
  const double scale = *card->scale_factor();
  // The card's size is 300 by 104 in logical units, while inner_size() is in physical pixels: at a
  // scale of 2 this expects 600 by 208.
  EXPECT_EQ(card->inner_size(), (fw::PhysicalSize{static_cast<std::uint32_t>(std::lround(300 * scale)),
                                                  static_cast<std::uint32_t>(std::lround(104 * scale))}));
  EXPECT_EQ(card->is_decorated(), false);
  EXPECT_EQ(card->is_always_on_top(), true);

  // The card sits where the main window's frame says, once X has both.
  auto want = [&] {
    // The frame goes in as physical pixels together with its scale, and the spot comes out
    // logical, so it is multiplied back for the comparison: a spot.x of 100 at a scale of 2
    // becomes 200.
    auto spot = app::update_card_position(*main->outer_position(), *main->outer_size(), *main->scale_factor());
    return fw::PhysicalPosition{static_cast<std::int32_t>(std::lround(spot.x * scale)),
                                static_cast<std::int32_t>(std::lround(spot.y * scale))};
  };
  EXPECT_EQ(card->outer_position(), want());

  // The program's own listener (registered at set-up, so it runs first)
  // closes the card before this one hears the event.
  ASSERT_TRUE(handle.listen("shell://update-defer", program().inbox.sink()));
  // The click closes the card, which can happen before WebKit has carried
  // the script's answer out of it: the answer is not what is tested here.
  (void)script("update", R"JS(setTimeout(() => $("defer").click(), 0); return true;)JS");
  ASSERT_TRUE(program().inbox.wait_for("shell://update-defer"));
  EXPECT_TRUE(card->is_closed());
}

TEST_F(ProgramWindowsGui, CancelOnTheWaitPageReturnsMainToWhereItWas) {
  auto handle = program().handle();
  app::show_sign_in_wait(handle);
  // Without this wait the script below could run in the workspace page, which the window is still
  // leaving.
  ASSERT_TRUE(program().inbox.wait_for("committed", [](const Json& j) {
    return j["label"] == "main" && j["url"] == "app://pages.invalid/wait.html";
  }));
  // The workspace address was already committed once during set-up, so the address alone can't
  // prove a return. With 2 commits before the click, after[2] is the first one that follows it.
  const std::size_t before = program().inbox.all("committed").size();
  auto pressed = script("main", R"JS(
// The mark is drawn by the page's script, which also wires Cancel.
await until(() => $("mark").childElementCount > 0);
$("cancel").click();
return true;
)JS");
  ASSERT_TRUE(pressed) << pressed.error().message;
  auto after = program().inbox.wait_for_count("committed", before + 1);
  // Fatal, because the next line indexes after[before].
  ASSERT_GT(after.size(), before);
  EXPECT_EQ(after[before], (Json{{"label", "main"}, {"url", workspace()}}));
}

// The rows of a GTK menu as the user reads them: label (empty for a
// separator), check item, ticked, can be pressed.
std::vector<std::tuple<std::string, bool, bool, bool>> rows_of(GtkWidget* menu) {
  std::vector<std::tuple<std::string, bool, bool, bool>> rows;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* it = children; it != nullptr; it = it->next) {
    auto* item = static_cast<GtkWidget*>(it->data);
    const bool check = GTK_IS_CHECK_MENU_ITEM(item);
    // A separator is a menu item as well, so it is tested for first. The ticked state is read only
    // from check items, since the cast below is valid for no others.
    rows.emplace_back(GTK_IS_SEPARATOR_MENU_ITEM(item) ? "" : gtk_menu_item_get_label(GTK_MENU_ITEM(item)), check,
                      check && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)),
                      gtk_widget_get_sensitive(item) != FALSE);
  }
  // Frees only the list, which belongs to the caller; the items still belong to the menu.
  g_list_free(children);
  return rows;
}

TEST(ProgramTrayGui, TheTrayIsTheProgramsIconInTheSystemTrayWithItsSevenEntries) {
  // Created before the program, so there is a tray for its icon from the start, and destroyed
  // after it.
  fw::gtk_plugins::testing::FakeSystemTray system_tray(ORLIX_FAKE_XEMBED_TRAY);
  ASSERT_TRUE(system_tray.ready());
  LoopbackServer server;
  server.add("/workspace", "text/html", "<!doctype html><p>ok</p>");
  ProgramRun program({.origin = server.origin(),
                      .seams = program_seams(),
                      .resource_folder = std::string(ORLIX_PROGRAM_RESOURCES)});
  ASSERT_TRUE(program.started()) << program.error();

  std::vector<std::tuple<std::string, bool, bool, bool>> rows;
  std::string tooltip;
  bool has_image = false;
  // Widgets are touched only inside this callback, and plain copies are carried out for the checks
  // below. The ASSERT inside leaves just the callback; the rows then stay empty and the comparison
  // fails.
  ASSERT_TRUE(program.with_tray("orlix", [&](fw::gtk_plugins::GtkTray& tray) {
    ASSERT_NE(tray.status_icon(), nullptr);
    rows = rows_of(tray.menu_widget());
    // GtkStatusIcon is deprecated, and still what an XEmbed tray shows.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gchar* text = gtk_status_icon_get_tooltip_text(tray.status_icon());
    // The text is null when no tooltip is set, and a std::string can't be built from null. It is a
    // copy that the caller must free.
    tooltip = text != nullptr ? text : "";
    g_free(text);
    // Pixbuf storage means the icon was set from image data and not by an icon name.
    has_image = gtk_status_icon_get_storage_type(tray.status_icon()) == GTK_IMAGE_PIXBUF;
    G_GNUC_END_IGNORE_DEPRECATIONS
  }));
  using Row = std::tuple<std::string, bool, bool, bool>;
  EXPECT_EQ(rows, (std::vector<Row>{{"STAAD bridge", true, false, false},
                                    {"STAAD.Pro is not installed on this machine.", false, false, false},
                                    {"", false, false, true},
                                    {"Open Orlix", false, false, true},
                                    {"Settings\xE2\x80\xA6", false, false, true},
                                    {"", false, false, true},
                                    {"Quit", false, false, true}}));
  EXPECT_EQ(tooltip, "Orlix Desktop");
  EXPECT_TRUE(has_image);
  EXPECT_EQ(program.stop(0), 0);
}

}  // namespace
}  // namespace orlix::testing_gui
