/*
 * Shows a tray icon through one of two hosts, a GtkStatusIcon in an XEmbed tray or an app
 * indicator, and passes its events to a TraySink. create picks the host, builds the menu and then
 * sets up that host alone, so one of status_icon_ and indicator_ stays null and the setters act on
 * whichever exists. With a status icon, GTK signals arrive in static handlers that get the tray as
 * their data pointer and forward to the sink or open the menu. With an indicator, pictures go
 * through PNG files in a temporary folder that lives as long as the tray. The destructor undoes
 * this, signal handlers first.
 */
#include "framework/gtk_plugins/gtk_tray.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include "framework/gtk/gobject_ptr.hpp"
#include "framework/gtk/gtk_pixbuf.hpp"
#include "framework/gtk/gtk_text.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is the only way to reach an XEmbed
// tray, and the only host that reports double clicks and hovering. These
// macros fence every use; they can go with the XEmbed host itself.
#define ORLIX_STATUS_ICON_BEGIN G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#define ORLIX_STATUS_ICON_END G_GNUC_END_IGNORE_DEPRECATIONS

namespace orlix::fw::gtk_plugins {
namespace {

using gtk::pixbuf_of;
using gtk::valid_utf8;

// Clears a flat folder: files are unlinked one by one because g_rmdir removes only an empty
// directory. Subfolders are not entered, and errors are ignored. An empty name means that no icon
// was ever stored.
void remove_folder(const std::string& folder) {
  if (folder.empty()) return;
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const gchar* name = g_dir_read_name(dir)) {
      gchar* path = g_build_filename(folder.c_str(), name, nullptr);
      g_unlink(path);
      g_free(path);
    }
    g_dir_close(dir);
  }
  g_rmdir(folder.c_str());
}

}  // namespace

// A running XEmbed tray owns an X selection named after its screen, "_NET_SYSTEM_TRAY_S0" for
// screen 0, so asking for the owner is enough. Without a display, or on one that is not X11, the
// answer is false and automatic selection falls to the indicator.
bool xembed_tray_present() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  const Atom selection = XInternAtom(xdisplay, name.c_str(), False);
  return XGetSelectionOwner(xdisplay, selection) != None;
#else
  return false;
#endif
}

Result<std::unique_ptr<GtkTray>> GtkTray::create(const TrayOptions& options, TraySink& sink,
                                                 GtkTrayOptions gtk_options) {
  TrayHost host = gtk_options.host;
  if (host == TrayHost::automatic) host = xembed_tray_present() ? TrayHost::status_icon : TrayHost::app_indicator;
  // From here on an error return destroys the half-built tray; the destructor copes because the
  // parts not yet created are still null or empty.
  std::unique_ptr<GtkTray> tray(new GtkTray(sink, host, options.menu_on_left_click));
  tray->tooltip_ = options.tooltip;
  // Must come before the host is set up: init_indicator hands the menu's widget to the indicator
  // and would find menu_ null. indicator_ is still null now, so set_menu only stores the menu.
  ORLIX_TRY_VOID(tray->set_menu(options.menu));
  if (host == TrayHost::status_icon) {
    ORLIX_TRY_VOID(tray->init_status_icon(options));
  } else {
    ORLIX_TRY_VOID(tray->init_indicator(options));
  }
  return tray;
}

Result<void> GtkTray::init_status_icon(const TrayOptions& options) {
  ORLIX_STATUS_ICON_BEGIN
  status_icon_ = gtk_status_icon_new();
  if (options.icon) {
    gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf_of(*options.icon).get());
  } else {
    gtk_status_icon_set_from_icon_name(status_icon_, "application-x-executable");
  }
  if (!options.tooltip.empty()) gtk_status_icon_set_tooltip_text(status_icon_, valid_utf8(options.tooltip).c_str());
  gtk_status_icon_set_visible(status_icon_, TRUE);
  ORLIX_STATUS_ICON_END
  g_signal_connect(status_icon_, "activate", G_CALLBACK(on_activate), this);
  // The handlers get a bare pointer to this tray, so the destructor has to disconnect them before
  // the object goes.
  g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(on_popup), this);
  g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(status_icon_, "notify::embedded", G_CALLBACK(on_embedded), this);
  // Covers an icon that is embedded already. Otherwise this finds no window and returns, and
  // on_embedded tries again when the property changes.
  watch_pointer();
  return {};
}

Result<void> GtkTray::init_indicator(const TrayOptions& options) {
  std::string icon_name = "application-x-executable";
  if (options.icon) {
    ORLIX_TRY(icon_name, store_icon(*options.icon));
  }
  indicator_ = app_indicator_new(options.id.empty() ? "tray" : options.id.c_str(), icon_name.c_str(),
                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // The icon is given by name and not by path, so the indicator needs the folder to find a stored
  // picture. Without one, the stock name is looked up in the usual theme.
  if (!icon_folder_.empty()) app_indicator_set_icon_theme_path(indicator_, icon_folder_.c_str());
  app_indicator_set_icon_full(indicator_, icon_name.c_str(), valid_utf8(options.tooltip).c_str());
  if (!options.tooltip.empty()) app_indicator_set_title(indicator_, valid_utf8(options.tooltip).c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu_->widget()));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

// Writes the picture as a PNG and returns its name without folder or extension, the form the
// indicator takes: the first one is "icon-1", stored as icon-1.png. The folder is created on first
// use and shared by later pictures, which stay there until the tray is destroyed.
Result<std::string> GtkTray::store_icon(const Image& icon) {
  if (icon_folder_.empty()) {
    GError* error = nullptr;
    gchar* folder = g_dir_make_tmp("tray-icon-XXXXXX", &error);
    if (folder == nullptr) {
      std::string message = "The tray icon could not be stored";
      if (error != nullptr) {
        message += ": " + std::string(error->message);
        g_error_free(error);
      }
      return base::fail(message + ".");
    }
    icon_folder_ = folder;
    g_free(folder);
  }
  // A new name for every picture: indicator hosts cache icons by name.
  const std::string name = "icon-" + std::to_string(++icon_generation_);
  const std::string path = icon_folder_ + "/" + name + ".png";
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf_of(icon).get(), path.c_str(), "png", &error, nullptr);
  if (saved == FALSE) {
    std::string message = "The tray icon could not be stored";
    if (error != nullptr) {
      message += ": " + std::string(error->message);
      g_error_free(error);
    }
    return base::fail(message + ".");
  }
  return name;
}

GtkTray::~GtkTray() {
  // Handlers go first, so that hiding and releasing the icon below cannot call back into a tray
  // that is being destroyed. Disconnecting by data also removes the "destroy" handler from the
  // pointer widget.
  if (pointer_widget_ != nullptr) g_signal_handlers_disconnect_by_data(pointer_widget_, this);
  if (status_icon_ != nullptr) {
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    ORLIX_STATUS_ICON_BEGIN
    gtk_status_icon_set_visible(status_icon_, FALSE);
    ORLIX_STATUS_ICON_END
    g_object_unref(status_icon_);
  }
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  // The hosts are released before the menu and the icon files they were using.
  menu_.reset();
  remove_folder(icon_folder_);
}

Result<void> GtkTray::set_menu(std::optional<Menu> menu) {
  // The indicator protocol has no menu-less icon: an empty menu stands in.
  ORLIX_TRY(auto fresh, gtk::GtkMenuView::create(menu.value_or(Menu{}), gtk::MenuShell::popup,
                                                  [this](std::string_view id) { sink_.on_tray_menu(id); }));
  // Reached only if the new menu could be built, so a failure leaves the old one in place. `old`
  // lives until the function returns, so the indicator has switched to the new widget before the
  // previous menu is destroyed.
  auto old = std::exchange(menu_, std::move(fresh));
  if (indicator_ != nullptr) app_indicator_set_menu(indicator_, GTK_MENU(menu_->widget()));
  return {};
}

Result<void> GtkTray::set_tooltip(std::string_view tooltip) {
  // Kept as well as shown: set_icon passes it on as the description of the next indicator icon.
  tooltip_ = valid_utf8(tooltip);
  if (status_icon_ != nullptr) {
    ORLIX_STATUS_ICON_BEGIN
    gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
    ORLIX_STATUS_ICON_END
  }
  if (indicator_ != nullptr) app_indicator_set_title(indicator_, tooltip_.c_str());
  return {};
}

Result<void> GtkTray::set_icon(const Image& icon) {
  if (status_icon_ != nullptr) {
    auto pixbuf = pixbuf_of(icon);
    ORLIX_STATUS_ICON_BEGIN
    gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf.get());
    ORLIX_STATUS_ICON_END
  }
  if (indicator_ != nullptr) {
    ORLIX_TRY(std::string name, store_icon(icon));
    // Set each time because a tray created without a picture has had no folder until this first
    // store_icon.
    app_indicator_set_icon_theme_path(indicator_, icon_folder_.c_str());
    app_indicator_set_icon_full(indicator_, name.c_str(), tooltip_.c_str());
  }
  return {};
}

Result<void> GtkTray::set_visible(bool visible) {
  if (status_icon_ != nullptr) {
    ORLIX_STATUS_ICON_BEGIN
    gtk_status_icon_set_visible(status_icon_, visible ? TRUE : FALSE);
    ORLIX_STATUS_ICON_END
  }
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  }
  return {};
}

void GtkTray::popup_menu() {
  // An indicator's menu is opened by the desktop, so there is nothing to do without a status icon.
  if (menu_ == nullptr || status_icon_ == nullptr) return;
  ORLIX_STATUS_ICON_BEGIN
  gtk_menu_popup(GTK_MENU(menu_->widget()), nullptr, nullptr, gtk_status_icon_position_menu, status_icon_, 0,
                 gtk_get_current_event_time());
  ORLIX_STATUS_ICON_END
}

void GtkTray::on_activate(GtkStatusIcon*, void* self) {
  auto* tray = static_cast<GtkTray*>(self);
  // The press itself has already gone to the sink from on_button_press; this only decides whether
  // the menu opens too.
  if (tray->menu_on_left_click_) tray->popup_menu();
}

void GtkTray::on_popup(GtkStatusIcon*, unsigned, unsigned, void* self) {
  static_cast<GtkTray*>(self)->popup_menu();
}

int GtkTray::on_button_press(GtkStatusIcon*, void* raw, void* self) {
  const auto* event = static_cast<const GdkEventButton*>(raw);
  TrayIconEvent out{.kind = TrayIconEventKind::click, .button = static_cast<int>(event->button)};
  // GDK reports the second press of a double click as an ordinary press before it sends
  // GDK_2BUTTON_PRESS, so the sink gets click, click, double_click.
  if (event->type == GDK_2BUTTON_PRESS) {
    out.kind = TrayIconEventKind::double_click;
  } else if (event->type != GDK_BUTTON_PRESS) {
    return FALSE;  // the third press of a triple click adds nothing
  }
  static_cast<GtkTray*>(self)->sink_.on_tray_icon(out);
  return FALSE;  // GTK goes on to activate or pop up the menu
}

// The property changes on leaving a tray as well as on entering one; watch_pointer then sees no
// window id and returns.
void GtkTray::on_embedded(void*, void*, void* self) { static_cast<GtkTray*>(self)->watch_pointer(); }

// The status icon's widget is private; the window it embeds in the tray is
// ours, though, and leads to it. Its crossing events are the only hover
// signal an XEmbed tray gives.
void GtkTray::watch_pointer() {
#ifdef GDK_WINDOWING_X11
  ORLIX_STATUS_ICON_BEGIN
  const bool embedded = gtk_status_icon_is_embedded(status_icon_) != FALSE;
  const guint32 xid = embedded ? gtk_status_icon_get_x11_window_id(status_icon_) : 0;
  ORLIX_STATUS_ICON_END
  GdkDisplay* display = gdk_display_get_default();
  if (xid == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  GdkWindow* window = gdk_x11_window_lookup_for_display(display, xid);
  gpointer user_data = nullptr;
  if (window != nullptr) gdk_window_get_user_data(window, &user_data);
  // GTK stores the owning widget as the user data of its GdkWindow, which is how the window id
  // leads to the widget.
  if (user_data == nullptr || !GTK_IS_WIDGET(user_data)) return;
  auto* widget = static_cast<GtkWidget*>(user_data);
  // The same widget can be found again on a later call; connecting twice would report each event
  // twice.
  if (widget == pointer_widget_) return;
  if (pointer_widget_ != nullptr) g_signal_handlers_disconnect_by_data(pointer_widget_, this);
  pointer_widget_ = widget;
  // A widget's window delivers only the events in its mask, so without this the handlers below
  // could stay silent.
  gtk_widget_add_events(widget, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(widget, "enter-notify-event", G_CALLBACK(on_crossing), this);
  g_signal_connect(widget, "leave-notify-event", G_CALLBACK(on_crossing), this);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(on_motion), this);
  // The widget can go (the tray restarts) before we do.
  g_signal_connect_swapped(widget, "destroy", G_CALLBACK(+[](void* self) {
                             // Keeps the destructor and the next watch_pointer from disconnecting
                             // handlers on a widget that no longer exists.
                             static_cast<GtkTray*>(self)->pointer_widget_ = nullptr;
                           }),
                           this);
#endif
}

int GtkTray::on_crossing(GtkWidget*, void* raw, void* self) {
  const auto* event = static_cast<const GdkEventCrossing*>(raw);
  // Serves both crossing signals, so the event type tells them apart. Button 0 marks an event
  // without a button.
  const auto kind = event->type == GDK_ENTER_NOTIFY ? TrayIconEventKind::enter : TrayIconEventKind::leave;
  static_cast<GtkTray*>(self)->sink_.on_tray_icon({.kind = kind, .button = 0});
  return FALSE;
}

int GtkTray::on_motion(GtkWidget*, void*, void* self) {
  static_cast<GtkTray*>(self)->sink_.on_tray_icon({.kind = TrayIconEventKind::move, .button = 0});
  return FALSE;
}

Result<std::unique_ptr<NativeTray>> create_gtk_tray(const TrayOptions& options, TraySink& sink) {
  // No host is given, so the choice is automatic. An error from create is passed on to the caller
  // unchanged.
  ORLIX_TRY(auto tray, GtkTray::create(options, sink));
  return std::unique_ptr<NativeTray>(std::move(tray));
}

}  // namespace orlix::fw::gtk_plugins
