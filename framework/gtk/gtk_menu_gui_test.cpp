// Menus built for a window's menu bar and for the tray's popup menu, on a
// display: both come from one builder, so a label reads the same in each.
#include "framework/gtk/gtk_menu.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace orlix::fw::gtk {
namespace {

// Walks the shell depth first, so a submenu's entries follow directly after its own label. Each
// level of recursion puts two more spaces in front, so nesting shows up in the flat list the test
// compares.
std::vector<std::string> labels_of(GtkWidget* shell) {
  std::vector<std::string> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* it = children; it != nullptr; it = it->next) {
    auto* item = static_cast<GtkWidget*>(it->data);
    // A separator has no text to compare, so it leaves no entry in the result.
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
    out.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      for (auto& label : labels_of(sub)) out.push_back("  " + label);
    }
  }
  // Frees only the list cells; the widgets still belong to the shell.
  g_list_free(children);
  return out;
}

TEST(GtkMenuView, LabelsAreTheSameValidUtf8InAMenuBarAndInAPopupMenu) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: the GUI tests need one (run them under xvfb-run)";
  // The explicit length 11 keeps the NUL and the six bytes after it; built from the bare literal,
  // the string would end at "Full".
  const Menu menu{.items = {
                      MenuItem::submenu("Fich\xE9" "ier", {MenuItem::item("open", "Open\xFF\xFE", true)}),
                      MenuItem::separator(),
                      MenuItem::check("full", std::string("Full\0screen", 11), false),
                      MenuItem::item("about", "Caf\xC3\xA9 \xE2\x80\xA6"),
                  }};
  // Each byte that is not valid UTF-8, and the NUL, becomes one U+FFFD (EF BF BD): FF FE gives
  // two. The last label is valid already and must come through unchanged.
  const std::vector<std::string> want = {"Fich\xEF\xBF\xBDier", "  Open\xEF\xBF\xBD\xEF\xBF\xBD",
                                         "Full\xEF\xBF\xBDscreen",
                                         "Caf\xC3\xA9 \xE2\x80\xA6"};
  for (MenuShell shell : {MenuShell::bar, MenuShell::popup}) {
    auto view = GtkMenuView::create(menu, shell, nullptr);
    ASSERT_TRUE(view.has_value()) << view.error().message;
    EXPECT_EQ(labels_of((*view)->widget()), want) << (shell == MenuShell::bar ? "menu bar" : "popup menu");
    EXPECT_EQ(GTK_IS_MENU_BAR((*view)->widget()), shell == MenuShell::bar);
  }
}

TEST(GtkMenuView, SettingACheckItemIsNoClickButChoosingItIs) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: the GUI tests need one (run them under xvfb-run)";
  std::vector<std::string> clicked;
  auto view = GtkMenuView::create({.items = {MenuItem::check("full", "Full screen", false)}}, MenuShell::popup,
                                  [&](std::string_view id) { clicked.emplace_back(id); });
  ASSERT_TRUE(view.has_value());
  // The item starts unchecked, so this really changes its state and makes GTK emit "activate",
  // which the view must swallow while updating_ is set.
  ASSERT_TRUE((*view)->set_checked("full", true).has_value());
  EXPECT_TRUE(clicked.empty());
  // Takes the path of a user's choice: "activate" arrives with updating_ false, so the id is
  // reported once.
  gtk_menu_item_activate(GTK_MENU_ITEM((*view)->item("full")));
  EXPECT_EQ(clicked, std::vector<std::string>{"full"});
  EXPECT_FALSE((*view)->set_checked("none", true).has_value());
  EXPECT_FALSE(GtkMenuView::create({.items = {MenuItem::item("", "No id")}}, MenuShell::bar, nullptr).has_value());
  // The ids alone collide here; different labels do not make the items distinct.
  EXPECT_FALSE(GtkMenuView::create({.items = {MenuItem::item("a", "A"), MenuItem::item("a", "B")}}, MenuShell::popup,
                                   nullptr)
                   .has_value());
}

}  // namespace
}  // namespace orlix::fw::gtk
