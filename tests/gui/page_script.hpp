#pragma once
// Runs a script in a window's web view and hands back what it returns, for
// GUI tests that drive a page as a user would (element.click(), a value plus
// an "input" event) and read what it shows.
//
// The script is the body of an async function in the page's own world (so
// it sees the page's DOM, not its module variables): it may await, and its
// return value comes back as JSON (undefined as null). A thrown error or a
// rejected promise comes back as the error's text.
//
// Usage:
//   auto line = run_page_script(app, "settings",
//                               "document.getElementById('check-updates').click();"
//                               "return document.getElementById('update-line').textContent;");
//   EXPECT_EQ(*line, "Checking…");
//
// From the test thread, never the UI thread (it waits for the page).

#include <chrono>
#include <functional>
#include <string_view>

#include "core/base/error.hpp"
#include "tests/gui/gui_app.hpp"

namespace orlix::testing_gui {

// How the script reaches the window's GTK side: GuiApp::with_gtk or
// ProgramRun::with_gtk.
using WithGtk =
    std::function<base::Result<void>(std::string_view label, std::function<void(fw::gtk::GtkWebWindow&)> fn)>;

base::Result<Json> run_page_script(const WithGtk& with_gtk, std::string_view window_label, std::string_view body,
                                   std::chrono::seconds timeout = std::chrono::seconds(20));
base::Result<Json> run_page_script(GuiApp& app, std::string_view window_label, std::string_view body,
                                   std::chrono::seconds timeout = std::chrono::seconds(20));

}  // namespace orlix::testing_gui
