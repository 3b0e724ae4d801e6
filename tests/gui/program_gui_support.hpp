#pragma once
// What the program-level GUI tests share: the seams the program has in this
// build (with desktop.json kept in memory), and a pointer click as the X
// server would deliver it.
//
// Usage:
//   ProgramRun program({.origin = server.origin(), .seams = program_seams()});
//   program.with_gtk("main", [](fw::gtk::GtkWebWindow& w) { click(w, 40, 40); });
//
// click() on the GTK thread (inside with_gtk); program_seams() anywhere.

#include "app/seams/seams.hpp"
#include "framework/gtk/gtk_window.hpp"

namespace orlix::testing_gui {

app::Seams program_seams();

// A left click at (x, y) of the web view: a page counts it as the user's own
// gesture.
void click(fw::gtk::GtkWebWindow& w, double x, double y);

}  // namespace orlix::testing_gui
