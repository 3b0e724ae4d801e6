#pragma once
// The tray icon on Linux, behind the framework's NativeTray.
//
// Two hosts:
//   - GtkStatusIcon, where an XEmbed tray is running on the X display: it
//     reports clicks, double clicks (any button) and the pointer entering,
//     moving over and leaving the icon, and opens the menu on the secondary
//     button (or the primary one too with menu_on_left_click).
//   - libayatana-appindicator (StatusNotifierItem over D-Bus) everywhere
//     else: the desktop shows the menu on its own terms and tells us nothing
//     about the pointer, so no icon events are reported; the tooltip becomes
//     the indicator's title.
// `automatic` picks the first when an XEmbed tray owns the screen's
// selection, the second otherwise.
//
// Guarantees: set_menu replaces the menu as a whole; a chosen item reaches
// TraySink::on_tray_menu with its id. The sink is called on the UI thread
// only, never after the tray is destroyed.
// Thread: UI thread only, like every NativeTray; the framework's Tray
// marshals calls made on other threads.
// Errors: a menu item without an id (separators and submenus aside), an id
// used twice, an icon that cannot be stored for the indicator.
//
// Usage (inside a backend's create_tray):
//   return create_gtk_tray(options, sink);
//   // tests pick the host:
//   ORLIX_TRY(auto tray, GtkTray::create(options, sink, {.host = TrayHost::status_icon}));

#include <map>
#include <memory>
#include <string>

#include "framework/backend/backend.hpp"
#include "framework/gtk/gtk_menu.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _AppIndicator AppIndicator;

namespace orlix::fw::gtk_plugins {

enum class TrayHost { automatic, status_icon, app_indicator };

struct GtkTrayOptions {
  TrayHost host = TrayHost::automatic;
};

// Whether an XEmbed system tray owns the default screen's tray selection.
bool xembed_tray_present();

class GtkTray final : public NativeTray {
 public:
  static Result<std::unique_ptr<GtkTray>> create(const TrayOptions& options, TraySink& sink,
                                                 GtkTrayOptions gtk_options = {});
  ~GtkTray() override;
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  Result<void> set_menu(std::optional<Menu> menu) override;
  Result<void> set_tooltip(std::string_view tooltip) override;
  Result<void> set_icon(const Image& icon) override;
  Result<void> set_visible(bool visible) override;

  // What the tray runs on and shows; for tests and diagnostics.
  TrayHost host() const { return host_; }
  GtkWidget* menu_widget() const { return menu_->widget(); }
  GtkStatusIcon* status_icon() const { return status_icon_; }

 private:
  GtkTray(TraySink& sink, TrayHost host, bool menu_on_left_click)
      : sink_(sink), host_(host), menu_on_left_click_(menu_on_left_click) {}
  Result<void> init_status_icon(const TrayOptions& options);
  Result<void> init_indicator(const TrayOptions& options);
  Result<std::string> store_icon(const Image& icon);
  void popup_menu();
  void watch_pointer();

  static void on_activate(GtkStatusIcon* icon, void* self);
  static void on_popup(GtkStatusIcon* icon, unsigned button, unsigned time, void* self);
  static int on_button_press(GtkStatusIcon* icon, void* event, void* self);
  static void on_embedded(void* icon, void* pspec, void* self);
  static int on_crossing(GtkWidget* widget, void* event, void* self);
  static int on_motion(GtkWidget* widget, void* event, void* self);

  TraySink& sink_;
  TrayHost host_;
  bool menu_on_left_click_;
  std::string tooltip_;
  std::unique_ptr<gtk::GtkMenuView> menu_;  // a popup menu; may be empty
  GtkStatusIcon* status_icon_ = nullptr;    // owned
  AppIndicator* indicator_ = nullptr;       // owned
  GtkWidget* pointer_widget_ = nullptr;     // the status icon's own widget once embedded
  std::string icon_folder_;                 // the indicator's icon files, removed at the end
  int icon_generation_ = 0;
};

// The backend's create_tray.
Result<std::unique_ptr<NativeTray>> create_gtk_tray(const TrayOptions& options, TraySink& sink);

}  // namespace orlix::fw::gtk_plugins
