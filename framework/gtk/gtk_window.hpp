#pragma once
// A GTK window with its menu bar and one WebKit web view: the GTK backend's
// NativeWindow. Internal to the backend; callers that need the widgets reach
// them through Window::with_native and a downcast.
//
// Tracks fullscreen, maximised, minimised and focus from the window's state
// and focus events; position and size are read from GTK and reported to the
// sink when a configure event changes them. Geometry is in physical pixels
// (GTK's logical pixels times the window's scale factor).
//
// Usage (backend-specific work from above the backend):
//   window->with_native([](NativeWindow& native) {
//     auto& gtk = static_cast<gtk::GtkWebWindow&>(native);
//     webkit_web_view_reload(gtk.web_view());
//   });
//
// UI thread only, checked: every operation aborts when called elsewhere. Errors: a sentence for a menu that cannot be built or an
// item that is not there; the rest of GTK's window calls cannot fail.

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "framework/backend/backend.hpp"
#include "framework/gtk/gtk_menu.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _GError GError;

namespace orlix::fw::gtk {

class GtkBackend;

class GtkWebWindow final : public NativeWindow {
 public:
  static Result<std::unique_ptr<GtkWebWindow>> create(GtkBackend& backend,
                                                      const WindowOptions& options,
                                                      WindowSink& sink);
  ~GtkWebWindow() override;
  GtkWebWindow(const GtkWebWindow&) = delete;
  GtkWebWindow& operator=(const GtkWebWindow&) = delete;

  Result<void> navigate(std::string_view url) override;
  std::string url() const override;
  Result<void> set_visible(bool visible) override;
  Result<bool> is_visible() const override;
  Result<void> set_focus() override;
  Result<bool> is_focused() const override;
  Result<void> set_fullscreen(bool on) override;
  Result<bool> is_fullscreen() const override;
  Result<void> set_maximized(bool on) override;
  Result<bool> is_maximized() const override;
  Result<void> set_minimized(bool on) override;
  Result<bool> is_minimized() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<void> set_position(PhysicalPosition position) override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<void> set_min_inner_size(std::optional<PhysicalSize> size) override;
  Result<double> scale_factor() const override;
  Result<void> set_title(std::string_view title) override;
  Result<std::string> title() const override;
  Result<void> set_resizable(bool on) override;
  Result<bool> is_resizable() const override;
  Result<bool> is_decorated() const override;
  Result<void> set_always_on_top(bool on) override;
  Result<bool> is_always_on_top() const override;
  Result<Theme> theme() const override;
  Result<void> set_icon(const Image& icon) override;
  Result<void> set_menu(std::optional<Menu> menu) override;
  Result<void> set_menu_item_checked(std::string_view id, bool checked) override;
  Result<void> set_menu_item_enabled(std::string_view id, bool enabled) override;
  Result<std::string> user_agent() const override;
  Result<void> set_user_agent(std::string_view user_agent) override;
  void deliver_event(const PageEvent& event) override;
  Result<void> evaluate_script(std::string_view script, ScriptDone done) override;
  Result<void> print() override;

  const std::string& label() const { return label_; }
  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  const GtkMenuView* menu_bar() const { return menu_.get(); }

  // From the backend's IPC scheme handler: a page's call on this web view.
  void handle_ipc(WebKitURISchemeRequest* request);

 private:
  GtkWebWindow(GtkBackend& backend, WindowSink& sink, std::string label);
  void connect_signals();
  double scale() const;
  bool decide_policy(WebKitPolicyDecision* decision, int type);
  bool decide_navigation_action(WebKitPolicyDecision* decision);
  bool decide_response(WebKitPolicyDecision* decision);
  bool downloads_always(const char* uri) const;
  // Puts a navigation to the hook: to on_app_navigation when it is the
  // address navigate() asked for and has not been judged yet (which uses
  // that up), to on_navigation otherwise.
  bool ask_hook(const char* uri);
  // True when WebKit's error page must not replace the document.
  bool on_load_failed(const char* failing_uri, const GError* error);
  void on_load_changed(int event);
  // After a main-frame commit: a document the hook never judged is put to
  // it now, and a refused one is replaced by `previous` (from history where
  // it is there, so the page comes back as it was).
  void judge_commit(const std::string& previous);
  void on_uri_changed();
  bool on_key(void* gdk_event_key, bool press);
  void on_window_state(unsigned changed, unsigned state);
  void on_configure();
  void on_focus(bool in);

  GtkBackend& backend_;
  WindowSink& sink_;
  std::string label_;
  GtkWidget* window_ = nullptr;  // a toplevel: GTK holds it until we destroy it
  GtkWidget* box_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<GtkMenuView> menu_;

  // From WindowOptions; fixed for the window's life.
  bool navigation_hook_every_frame_ = false;
  std::string download_prefix_{};
  bool builtin_error_page_ = true;

  std::string committed_url_{};
  bool provisional_ = false;
  // The address navigate() last asked for, as WebKit spells it, until the
  // hook has judged it. A page can only ever reach that same address.
  std::optional<std::string> app_load_{};
  // The main frame's address the hook last allowed, until the commit it
  // leads to.
  std::optional<std::string> judged_main_uri_{};
  bool fullscreen_ = false;
  bool maximized_ = false;
  bool minimized_ = false;
  bool focused_ = false;
  bool always_on_top_ = false;  // GTK cannot read it back
  std::optional<PhysicalPosition> last_position_{};
  std::optional<PhysicalSize> last_size_{};
  std::set<unsigned> keys_down_{};  // hardware key codes, to spot auto-repeat
  // Keys passed on to the page, which WebKit hands back to the toplevel when
  // the page leaves them unhandled; they were reported already.
  std::deque<std::array<unsigned, 5>> passed_keys_{};
};

}  // namespace orlix::fw::gtk
