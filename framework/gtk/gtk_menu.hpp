#pragma once
// GTK menu widgets built from the framework's Menu value: a window's menu bar
// or a popup menu (the tray's). Labels are repaired to valid UTF-8 the same
// way for both. Items are found by id to change their checked and enabled
// flags in place; a change made that way never reports as a click.
//
// Usage:
//   ORLIX_TRY(auto bar, GtkMenuView::create(menu, MenuShell::bar,
//                                           [&](std::string_view id) { sink.on_menu(id); }));
//   gtk_box_pack_start(box, bar->widget(), FALSE, FALSE, 0);
//   bar->set_checked("full", true);
//
// UI thread only. The view owns its widget: destroying the view destroys it.
// Errors: an item without an id (other than separators and submenus) or an id
// used twice fails create(); an unknown id fails the setters.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "framework/backend/menu.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace orlix::fw::gtk {

enum class MenuShell { bar, popup };

class GtkMenuView {
 public:
  using OnActivate = std::function<void(std::string_view item_id)>;
  static base::Result<std::unique_ptr<GtkMenuView>> create(const Menu& menu, MenuShell shell,
                                                           OnActivate on_activate);
  ~GtkMenuView();
  GtkMenuView(const GtkMenuView&) = delete;
  GtkMenuView& operator=(const GtkMenuView&) = delete;

  // A GtkMenuBar or a GtkMenu.
  GtkWidget* widget() const { return shell_; }
  // The items' accelerators; a window adds it to take them.
  GtkAccelGroup* accel_group() const { return accel_group_; }
  // The GtkMenuItem with this id, or nullptr.
  GtkWidget* item(std::string_view id) const;
  base::Result<void> set_checked(std::string_view id, bool checked);
  base::Result<void> set_enabled(std::string_view id, bool enabled);

 private:
  GtkMenuView() = default;
  base::Result<void> add_items(GtkWidget* shell, const std::vector<MenuItem>& items);
  static void on_item_activate(GtkWidget* item, void* data);

  GtkWidget* shell_ = nullptr;  // owned (a sunk reference)
  GtkAccelGroup* accel_group_ = nullptr;  // owned
  OnActivate on_activate_;
  std::map<std::string, GtkWidget*, std::less<>> items_;
  bool updating_ = false;
};

}  // namespace orlix::fw::gtk
