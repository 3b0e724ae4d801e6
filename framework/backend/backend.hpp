#pragma once
// The seam between the framework and a windowing backend (GTK/WebKit, or the
// headless one for tests). Code above the framework never names a backend.
//
// Threads: the backend owns one UI thread. post() may be called from any
// thread; everything else on Backend, NativeWindow and NativeTray runs on the
// UI thread only, and every WindowSink/TraySink callback is made there.
// Identity: for each IPC call the backend reports the calling frame (top or
// sub-frame) and its document URL as the browser saw them; the window and web
// view follow from the NativeWindow the call arrived on. Nothing in the
// message itself names the caller.
//
// Usage (inside the framework):
//   backend.run([&] { run_setup(); }, [&] { destroy_windows(); });
//   backend.post([weak] { if (auto self = weak.lock()) self->tick(); });
//   auto native = backend.create_window(options, sink);   // UI thread
//
// Errors: creation and window operations return base::Result with a sentence.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <cstdint>
#include <vector>

#include "core/base/error.hpp"
#include "framework/backend/geometry.hpp"
#include "framework/backend/menu.hpp"
#include "framework/context/image.hpp"

namespace orlix::fw {

using base::Result;

struct KeyEvent {
  enum class Kind { down, up };
  std::string key{};       // key name as the X keysym / DOM key names it: "F11", "a"
  Kind kind = Kind::down;
  bool system = false;   // pressed with Alt held
  bool repeat = false;   // auto-repeat of a key already down
};

// One call from a page, as the backend received it.
struct IpcRequest {
  std::string command{};     // "plugin:event|listen", "my_command"
  std::string args_json{};   // raw JSON text, kept raw so commands can be strict
  std::string frame_url{};   // document URL of the calling frame
  bool top_frame = true;
};

struct IpcReply {
  bool ok = true;
  std::string json{};  // the value (ok) or the error value, as JSON text
};

// An event handed to a page: the page's own listeners with these ids get it.
struct PageEvent {
  std::string name{};
  std::string payload_json{};
  std::vector<std::uint64_t> listener_ids{};
};

class Window;

struct Monitor {
  std::string name{};
  PhysicalPosition position{};
  PhysicalSize size{};
  double scale_factor = 1.0;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

enum class Theme { light, dark };

// The web engine's version as it runs (not as it was built against).
struct EngineVersion {
  unsigned major = 0;
  unsigned minor = 0;
  friend auto operator<=>(const EngineVersion&, const EngineVersion&) = default;
};

// A window and its one web view. The backend builds from the plain fields;
// the callbacks are the framework's (UI thread) and the backend ignores them.
struct WindowOptions {
  std::string label{};
  std::string webview_label{};  // empty: the window's label
  std::string url{};  // first address; passes the navigation policy like any other
  std::string title{};
  std::optional<Position> position{};
  std::optional<Size> inner_size{};
  std::optional<Size> min_inner_size{};
  bool visible = true;
  bool focused = true;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::optional<Menu> menu{};
  std::optional<std::string> user_agent{};
  std::optional<Image> icon{};
  // Asked before every navigation of the web view, the first one included;
  // false cancels it.
  std::function<bool(std::string_view url)> on_navigation{};
  // Asked in place of on_navigation for a navigation the application itself
  // started (Window::navigate, the first address included): no page can
  // start one, so the hook may trust it further than a page's. A redirect
  // away from that address is the page's again. Absent: on_navigation is
  // asked for these too.
  std::function<bool(std::string_view url)> on_app_navigation{};
  // on_navigation is asked before any request is made, for every navigation
  // of every frame, sub-frames included (the engine cannot tell them
  // apart); a refused one never reaches the network or a scheme. Off: only
  // the top frame's navigations are asked, where the backend can tell the
  // frames apart (see the backend's own contract).
  bool navigation_hook_every_frame = false;
  // Asked for every request of a page to open a new window (a link with a
  // target, window.open); true when the hook dealt with it and nothing more
  // happens. False or absent: a link's address goes to on_navigation, a
  // script's request is dropped. No backend opens a window for a page by
  // itself.
  std::function<bool(std::string_view url)> on_new_window{};
  // Addresses that begin with this text are always downloaded, never shown,
  // and navigations to them pass without asking on_navigation. Empty: none.
  std::string download_prefix{};
  // False: a load that fails never shows the engine's own error page; the
  // web view keeps the document it had.
  bool builtin_error_page = true;
  // True when handled: the page never sees the key.
  std::function<bool(Window&, const KeyEvent&)> on_key{};
  std::function<void(Window&, std::string_view item_id)> on_menu{};
  // The main frame's load ended (after a failure too); `url` is the
  // document's address. Every load, the first one included.
  std::function<void(Window&, std::string_view url)> on_load_finished{};
};

// Callbacks from a native window to the framework (UI thread).
class WindowSink {
 public:
  virtual ~WindowSink() = default;
  // Asked before every navigation of the web view; false cancels it.
  virtual bool on_navigation(std::string_view url) = 0;
  // Asked instead of on_navigation for a navigation the application started
  // through NativeWindow::navigate.
  virtual bool on_app_navigation(std::string_view url) { return on_navigation(url); }
  // A page asked for a new window; true when the window's new-window hook
  // dealt with it. False: the backend puts a link's address to
  // on_navigation and drops a script's request.
  virtual bool on_new_window(std::string_view url) {
    (void)url;
    return false;
  }
  // A navigation was committed: the web view now shows `url`.
  virtual void on_url_changed(std::string url) = 0;
  virtual void on_close_requested() = 0;
  virtual void on_focus_changed(bool focused) = 0;
  virtual void on_moved(PhysicalPosition position) = 0;
  virtual void on_resized(PhysicalSize size) = 0;
  // True when handled: the page then never sees the key.
  virtual bool on_key(const KeyEvent& event) = 0;
  virtual void on_menu(std::string_view item_id) = 0;
  // `reply` may be called once, from the UI thread.
  virtual void on_ipc(IpcRequest request, std::move_only_function<void(IpcReply)> reply) = 0;
  // The main frame's load ended; `url` is the document's address.
  virtual void on_load_finished(std::string url) { (void)url; }
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;  // destroys the native window

  virtual Result<void> navigate(std::string_view url) = 0;
  virtual std::string url() const = 0;
  virtual Result<void> set_visible(bool visible) = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<void> set_fullscreen(bool on) = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<void> set_maximized(bool on) = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<void> set_minimized(bool on) = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<void> set_position(PhysicalPosition position) = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> set_min_inner_size(std::optional<PhysicalSize> size) = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<void> set_title(std::string_view title) = 0;
  virtual Result<std::string> title() const = 0;
  virtual Result<void> set_resizable(bool on) = 0;
  virtual Result<bool> is_resizable() const = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<void> set_always_on_top(bool on) = 0;
  virtual Result<bool> is_always_on_top() const = 0;
  virtual Result<Theme> theme() const = 0;
  virtual Result<void> set_icon(const Image& icon) = 0;
  virtual Result<void> set_menu(std::optional<Menu> menu) = 0;
  virtual Result<void> set_menu_item_checked(std::string_view id, bool checked) = 0;
  virtual Result<void> set_menu_item_enabled(std::string_view id, bool enabled) = 0;
  virtual Result<std::string> user_agent() const = 0;
  virtual Result<void> set_user_agent(std::string_view user_agent) = 0;
  virtual void deliver_event(const PageEvent& event) = 0;

  // Runs `script` in the top frame. `done` is called once, later, on the UI
  // thread, with the completion value as JSON text (a string value in
  // quotes, a number as written) or the script's error. A backend without
  // pages refuses.
  using ScriptDone = std::move_only_function<void(Result<std::string> json)>;
  virtual Result<void> evaluate_script(std::string_view script, ScriptDone done);
  // The page printed through the platform's own print dialog, owned by the
  // window. Returns once the dialog has been dealt with.
  virtual Result<void> print();
};

enum class TrayIconEventKind { click, double_click, enter, move, leave };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::click;
  int button = 1;  // 1 primary, 2 middle, 3 secondary
};

struct TrayOptions {
  std::string id{};
  std::optional<Image> icon{};
  std::string tooltip{};
  std::optional<Menu> menu{};
  bool menu_on_left_click = false;
};

class TraySink {
 public:
  virtual ~TraySink() = default;
  virtual void on_tray_menu(std::string_view item_id) = 0;
  virtual void on_tray_icon(const TrayIconEvent& event) = 0;
};

class NativeTray {
 public:
  virtual ~NativeTray() = default;
  virtual Result<void> set_menu(std::optional<Menu> menu) = 0;
  virtual Result<void> set_tooltip(std::string_view tooltip) = 0;
  virtual Result<void> set_icon(const Image& icon) = 0;
  virtual Result<void> set_visible(bool visible) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the UI loop until quit(); `on_start` is its first task and
  // `on_stop` its last, both on the UI thread. Returns the exit code.
  virtual int run(std::move_only_function<void()> on_start,
                  std::move_only_function<void()> on_stop) = 0;
  // Any thread. The loop stops after the running task; queued tasks are
  // destroyed unrun.
  virtual void quit(int exit_code) = 0;
  // Any thread. False (and the task destroyed unrun) once the loop has ended.
  virtual bool post(std::move_only_function<void()> task) = 0;
  virtual bool on_ui_thread() const = 0;

  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowOptions& options,
                                                              WindowSink& sink) = 0;
  virtual Result<std::unique_ptr<NativeTray>> create_tray(const TrayOptions& options,
                                                          TraySink& sink) = 0;

  // The displays, the primary one first; and where the pointer is.
  virtual Result<std::vector<Monitor>> monitors() const = 0;
  virtual Result<PhysicalPosition> cursor_position() const = 0;

  // The web engine's running version; nullopt when the backend has none.
  virtual std::optional<EngineVersion> engine_version() const { return std::nullopt; }
};

}  // namespace orlix::fw
