#pragma once
// A GtkMenuBar built from the framework's Menu value. Items are found by id to
// change their checked and enabled flags in place; a change made that way
// never reports as a click.
//
// Usage:
//   ORLIX_TRY(auto bar, GtkMenuBarView::create(menu, [&](std::string_view id) { sink.on_menu(id); }));
//   gtk_box_pack_start(box, bar->widget(), FALSE, FALSE, 0);
//   bar->set_checked("full", true);
//
// UI thread only. The view owns its widget: destroying the view destroys it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "framework/backend/menu.hpp"

typedef struct _GtkWidget GtkWidget;

namespace orlix::fw::gtk {

class GtkMenuBarView {
 public:
  using OnActivate = std::function<void(std::string_view item_id)>;
  // Fails on an item without an id (other than separators and submenus) or
  // an id used twice.
  static base::Result<std::unique_ptr<GtkMenuBarView>> create(const Menu& menu, OnActivate on_activate);
  ~GtkMenuBarView();
  GtkMenuBarView(const GtkMenuBarView&) = delete;
  GtkMenuBarView& operator=(const GtkMenuBarView&) = delete;

  GtkWidget* widget() const { return bar_; }
  // The GtkMenuItem with this id, or nullptr.
  GtkWidget* item(std::string_view id) const;
  base::Result<void> set_checked(std::string_view id, bool checked);
  base::Result<void> set_enabled(std::string_view id, bool enabled);

 private:
  GtkMenuBarView() = default;
  base::Result<void> add_items(GtkWidget* shell, const std::vector<MenuItem>& items);
  static void on_item_activate(GtkWidget* item, void* data);

  GtkWidget* bar_ = nullptr;  // owned (a sunk reference)
  OnActivate on_activate_;
  std::map<std::string, GtkWidget*, std::less<>> items_;
  bool updating_ = false;
};

}  // namespace orlix::fw::gtk
