#include "framework/gtk/gtk_menu.hpp"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "framework/gtk/gtk_text.hpp"

namespace orlix::fw::gtk {

namespace {

struct ActivateData {
  GtkMenuView* view;
  std::string id;
};

void free_activate_data(gpointer data, GClosure*) { delete static_cast<ActivateData*>(data); }

// A menu bar opens on a press and takes a release within half a second of
// it for the end of that opening click, so an item of the bar itself, which
// opens no menu, would need a second click (or a held one) to act. Such an
// item acts on the release of the click that pressed it, when the pointer
// is still on it.
gboolean on_bar_item_release(GtkWidget* item, GdkEventButton* event, gpointer) {
  if (event->button != GDK_BUTTON_PRIMARY || !gtk_widget_is_sensitive(item)) return FALSE;
  GtkAllocation place;
  gtk_widget_get_allocation(item, &place);
  if (event->x < 0 || event->y < 0 || event->x >= place.width || event->y >= place.height) return FALSE;
  GtkWidget* shell = gtk_widget_get_parent(item);
  if (shell == nullptr || !GTK_IS_MENU_SHELL(shell)) return FALSE;
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell), item, TRUE);
  return TRUE;
}

// "Ctrl+P" -> GDK_KEY_p with the Control mask; "Esc" -> GDK_KEY_Escape.
base::Result<std::pair<guint, GdkModifierType>> parse_accelerator(std::string_view text) {
  unsigned mods = 0;
  std::string_view rest = text;
  for (std::size_t plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
       plus = rest.find('+')) {
    const std::string_view mod = rest.substr(0, plus);
    if (mod == "Ctrl") {
      mods |= GDK_CONTROL_MASK;
    } else if (mod == "Shift") {
      mods |= GDK_SHIFT_MASK;
    } else if (mod == "Alt") {
      mods |= GDK_MOD1_MASK;
    } else {
      return base::fail("The accelerator \"" + std::string(text) + "\" has an unknown modifier.");
    }
    rest.remove_prefix(plus + 1);
  }
  std::string key(rest == "Esc" ? "Escape" : rest);
  if (key.size() == 1) key[0] = static_cast<char>(g_ascii_tolower(key[0]));
  const guint keyval = gdk_keyval_from_name(key.c_str());
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0)
    return base::fail("The accelerator \"" + std::string(text) + "\" names no key.");
  return std::pair{keyval, static_cast<GdkModifierType>(mods)};
}

}  // namespace

base::Result<std::unique_ptr<GtkMenuView>> GtkMenuView::create(const Menu& menu, MenuShell shell,
                                                               OnActivate on_activate) {
  std::unique_ptr<GtkMenuView> view(new GtkMenuView());
  view->on_activate_ = std::move(on_activate);
  GtkWidget* widget = shell == MenuShell::bar ? gtk_menu_bar_new() : gtk_menu_new();
  view->shell_ = GTK_WIDGET(g_object_ref_sink(widget));
  view->accel_group_ = gtk_accel_group_new();
  ORLIX_TRY_VOID(view->add_items(view->shell_, menu.items));
  gtk_widget_show_all(view->shell_);
  return view;
}

GtkMenuView::~GtkMenuView() {
  // The items' accelerator labels still point into the group while they
  // are destroyed: the group goes last.
  if (shell_ != nullptr) {
    gtk_widget_destroy(shell_);
    g_object_unref(shell_);
  }
  if (accel_group_ != nullptr) g_object_unref(accel_group_);
}

base::Result<void> GtkMenuView::add_items(GtkWidget* shell, const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    // Labels come from pages, files and peers: GTK drops text that is not UTF-8.
    const std::string label = valid_utf8(item.label);
    switch (item.kind) {
      case MenuItemKind::separator:
        widget = gtk_separator_menu_item_new();
        break;
      case MenuItemKind::submenu: {
        widget = gtk_menu_item_new_with_label(label.c_str());
        GtkWidget* sub = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
        gtk_widget_set_sensitive(widget, item.enabled);
        ORLIX_TRY_VOID(add_items(sub, item.children));
        continue;
      }
      case MenuItemKind::item:
      case MenuItemKind::check: {
        if (item.id.empty()) return base::fail("A menu item \"" + label + "\" has no id.");
        if (items_.contains(item.id))
          return base::fail("The menu has two items with the id \"" + item.id + "\".");
        if (item.kind == MenuItemKind::check) {
          widget = gtk_check_menu_item_new_with_label(label.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        } else {
          widget = gtk_menu_item_new_with_label(label.c_str());
        }
        gtk_widget_set_sensitive(widget, item.enabled);
        if (!item.accelerator.empty()) {
          ORLIX_TRY(auto accel, parse_accelerator(item.accelerator));
          gtk_widget_add_accelerator(widget, "activate", accel_group_, accel.first, accel.second,
                                     GTK_ACCEL_VISIBLE);
        }
        items_.emplace(item.id, widget);
        // Connected after the initial state is set, so building reports nothing.
        g_signal_connect_data(widget, "activate", G_CALLBACK(&GtkMenuView::on_item_activate),
                              new ActivateData{this, item.id}, &free_activate_data, GConnectFlags{});
        if (GTK_IS_MENU_BAR(shell))
          g_signal_connect(widget, "button-release-event", G_CALLBACK(on_bar_item_release), nullptr);
        break;
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
  }
  return {};
}

void GtkMenuView::on_item_activate(GtkWidget*, void* data) {
  auto* d = static_cast<ActivateData*>(data);
  if (d->view->updating_ || !d->view->on_activate_) return;
  d->view->on_activate_(d->id);
}

GtkWidget* GtkMenuView::item(std::string_view id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

base::Result<void> GtkMenuView::set_checked(std::string_view id, bool checked) {
  auto it = items_.find(id);
  if (it == items_.end()) return base::fail("The menu has no item \"" + std::string(id) + "\".");
  if (!GTK_IS_CHECK_MENU_ITEM(it->second))
    return base::fail("The menu item \"" + std::string(id) + "\" is not a check item.");
  // GTK activates a check item when its state is set; that is not a click.
  updating_ = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
  updating_ = false;
  return {};
}

base::Result<void> GtkMenuView::set_enabled(std::string_view id, bool enabled) {
  auto it = items_.find(id);
  if (it == items_.end()) return base::fail("The menu has no item \"" + std::string(id) + "\".");
  gtk_widget_set_sensitive(it->second, enabled);
  return {};
}

}  // namespace orlix::fw::gtk
