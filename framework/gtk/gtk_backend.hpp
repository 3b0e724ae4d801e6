#pragma once
// The real backend: GTK 3 windows, each holding a menu bar above one
// WebKitGTK web view, driven by the GTK main loop on the thread that created
// the backend.
//
// What it guarantees:
//  - The application's pages are served from kLocalPageScheme on
//    kLocalPageHost (a host that never resolves on a network) out of
//    GtkBackendOptions::pages, by path, with the MIME type the extension
//    gives; anything else on that scheme answers 404.
//  - Pages call commands through the bridge object injected into the top
//    frame only (see bridge_script.hpp), which POSTs to the IPC scheme. The
//    caller is decided from the request's Origin header, which WebKit sets
//    and no page can change, against the top document's origin: a request
//    from any other origin is reported as a sub-frame call (and refused by
//    the framework). Nothing in the message names the caller.
//  - Navigation policy, put to WindowSink::on_navigation. WebKit's
//    navigation-action decision does not tell the main frame from a
//    sub-frame, so an address WebKit can load (http, https, about, data,
//    blob, file and the registered schemes) is decided when the main frame's
//    response arrives, and is therefore requested before it can be refused.
//    Any other address never loads: clicked, it goes to the hook at once, in
//    any frame; started by a script, it fails, and a main-frame failure goes
//    to the hook. A main-frame load that fails before any response goes to
//    the hook as well: refused, WebKit's error page never shows and the
//    window keeps its document; allowed, WebKit's error page shows (unless
//    WindowOptions::builtin_error_page is off). A main-frame document that
//    commits without the hook having judged it (WebKit commits an empty one
//    at an address whose redirect to data: it then refuses; a page restored
//    from history) goes to the hook at the commit; refused, it is replaced
//    by the document before it, from history where that is there. A
//    request for a new window (a link with a target, window.open) goes to
//    WindowSink::on_new_window; a link's address that it does not deal with
//    goes to the navigation hook. Either way no window opens: a page never
//    opens one by itself.
//  - The address NativeWindow::navigate asked for goes to
//    WindowSink::on_app_navigation instead, once, when it is first judged
//    (its response, its failure, or its action with the every-frame hook);
//    a redirect's target, or a page that reaches another address, goes to
//    on_navigation.
//  - WindowOptions::navigation_hook_every_frame moves the hook to WebKit's
//    navigation action: every navigation of every frame is put to it before
//    any request, and a refused one is ignored there; responses and
//    failures are then not put to it again.
//  - Addresses beginning with WindowOptions::download_prefix pass the
//    navigation action without the hook, and their responses, in any frame,
//    are always downloaded, never shown.
//  - Keys reach WindowSink::on_key before the page sees them.
//  - WebKit downloads responses sent as attachments (and drops other types it
//    cannot show); a download is cancelled unless on_download names a file,
//    or, with on_download_pending set, until the application starts it
//    (download.hpp). Either way its MIME type and announced length come
//    from the response, which has arrived by then.
//  - window.print() is refused unless on_print allows WebKit's dialog.
//
// Thread: create() and run() on the same thread, which becomes the UI thread;
// post(), quit() and on_ui_thread() from any thread; everything else there.
// Destroy the backend on the UI thread once run() has returned; destroyed
// on any other thread, it prints a line naming itself and aborts.
// Errors: create() fails when GTK cannot open a display, or when the
// content filter does not compile.
//
// Usage:
//   ORLIX_TRY(auto backend, GtkBackend::create({.pages = pages,
//                                               .user_agent = "Notes/1.0"}));
//   ORLIX_TRY(auto app, AppBuilder().setup(open_main).build(std::move(context), backend));
//   return app.run();

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "framework/backend/backend.hpp"
#include "framework/backend/download.hpp"
#include "framework/backend/ui_task_queue.hpp"
#include "framework/context/embedded_pages.hpp"
#include "framework/gtk/gl_driver_warm_up.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;

namespace orlix::fw::gtk {

class GtkWebWindow;

// One request to a scheme the caller registered.
struct SchemeRequest {
  std::string url{};
  std::string method{};      // "GET", "POST", ...
  std::string path{};        // as WebKit reports it, percent-encoded
  std::optional<std::string> origin{};  // the Origin header, when sent
  std::string body{};
  std::string window_label{};  // empty when no window of ours asked
};

struct SchemeResponse {
  int status = 200;
  std::string mime_type = "text/plain";
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
};

// May be called once, from any thread; an unanswered request is answered 500
// when the responder is destroyed.
using SchemeResponder = std::move_only_function<void(SchemeResponse)>;

struct CustomScheme {
  std::string name{};  // lower-case scheme name, not "http", "https", "file" or ours
  bool secure = true;
  bool cors_enabled = true;
  // UI thread.
  std::function<void(const SchemeRequest&, SchemeResponder)> handler{};
};

struct DownloadRequest {
  std::string window_label{};
  std::string url{};
  std::string suggested_filename{};
  // From the response: its MIME type ("" when it names none) and the length
  // it announces (none when it announces none).
  std::string mime_type{};
  std::optional<std::uint64_t> announced_length{};
};

// WebKit content-blocker rules (a JSON array of trigger/action rules),
// compiled into `store_folder` (made when missing) under `identifier`.
struct ContentFilter {
  std::string rules_json{};
  std::string store_folder{};
  std::string identifier = "content-filter";
};

struct GtkBackendOptions {
  // The pages served on the local page scheme: the AppContext's own (copy
  // them before the context is handed to the application).
  EmbeddedPages pages{};
  std::vector<CustomScheme> schemes{};
  // The scheme the bridge POSTs to.
  std::string ipc_scheme = "ipc";
  // Empty: WebKit's own; a window's WindowOptions::user_agent wins.
  std::string user_agent{};
  // Further scripts for the top frame, run at document start after the bridge.
  std::vector<std::string> init_scripts{};
  bool developer_tools = false;
  // UI thread. The file path to save to, or nullopt to cancel. The file is
  // created anew: a path where something already is cancels the download
  // and is left as it was. Absent: every download is cancelled.
  std::function<std::optional<std::string>(const DownloadRequest&)> on_download{};
  // UI thread: a download ended (saved, or failed with `error`).
  std::function<void(const DownloadRequest&, std::optional<std::string> error)> on_download_done{};
  // UI thread: a download waits for the application, which starts or
  // cancels it through `pending`, now or later (download.hpp). Set, it
  // takes the place of on_download.
  std::function<void(const DownloadRequest&, std::shared_ptr<PendingDownload> pending)> on_download_pending{};
  // UI thread: a page asked to print. True lets WebKit show its print dialog.
  // Absent: printing is refused.
  std::function<bool(std::string_view window_label)> on_print{};
  // False: no page gets the bridge object and the IPC scheme is not
  // registered, so no page can reach a command at all.
  bool ipc_bridge = true;
  // Scripts for every frame, sub-frames included, run at document start.
  std::vector<std::string> all_frames_scripts{};
  // The engine keeps cookies, storage and caches in memory, never on disk.
  bool ephemeral_data = false;
  // Every request the engine makes, loopback ones included, goes through
  // this HTTP proxy ("http://127.0.0.1:8080"). Absent: the system's.
  std::optional<std::string> proxy{};
  // The engine's web processes run confined by its sandbox.
  bool sandbox = false;
  // False: GTK keeps no record of recently used files (its file chooser
  // would otherwise add every file it saves to the user's list).
  bool recent_files = true;
  // WebKit feature identifiers switched off ("ServiceWorkers"); an
  // identifier this WebKit does not know is ignored.
  std::vector<std::string> disabled_features{};
  // A locked-down page: WebRTC and media capture off, every permission
  // request denied, no context menu, script dialogs dismissed unshown.
  bool locked_down = false;
  // UI thread: the web process behind a window ended, for any reason.
  std::function<void(std::string_view window_label)> on_web_process_ended{};
  // The GL driver is loaded on a thread of its own while the toolkit starts
  // (gl_driver_warm_up.hpp): for an engine whose sandbox is on, which needs
  // the driver before its first web process starts.
  bool warm_gl_driver = false;
  // Compiled while create() runs (create() fails when it does not compile)
  // and put into every window's web view before its first load, so no
  // request of any page escapes it.
  std::optional<ContentFilter> content_filter{};
};

class GtkBackend final : public Backend, public std::enable_shared_from_this<GtkBackend> {
 public:
  static Result<std::shared_ptr<GtkBackend>> create(GtkBackendOptions options);
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  int run(std::move_only_function<void()> on_start,
          std::move_only_function<void()> on_stop) override;
  void quit(int exit_code) override;
  bool post(std::move_only_function<void()> task) override;
  bool on_ui_thread() const override;

  Result<std::unique_ptr<NativeWindow>> create_window(const WindowOptions& options,
                                                      WindowSink& sink) override;
  Result<std::unique_ptr<NativeTray>> create_tray(const TrayOptions& options,
                                                  TraySink& sink) override;
  Result<std::vector<Monitor>> monitors() const override;
  Result<PhysicalPosition> cursor_position() const override;
  // WebKitGTK's running version.
  std::optional<EngineVersion> engine_version() const override;

  const GtkBackendOptions& options() const { return options_; }
  // UI thread.
  WebKitWebContext* web_context() const { return context_; }
  // The compiled content filter, or null when none was asked for.
  WebKitUserContentFilter* content_filter() const { return content_filter_; }
  GtkWebWindow* window_for(WebKitWebView* view) const;
  // Whether WebKit can load the address at all, so that a response (or a
  // network failure) will come for it: the schemes WebKit serves itself and
  // the ones registered here. Any thread.
  bool loads_address(std::string_view url) const;

 private:
  friend class GtkWebWindow;
  struct SchemeSlot;
  explicit GtkBackend(GtkBackendOptions options);
  // Scheme registration (gtk_scheme_registration.cpp).
  Result<void> init_context();
  // Content filter (gtk_content_filter.cpp).
  Result<void> compile_content_filter();
  // Task loop (gtk_task_loop.cpp).
  void drain();
  void schedule_drain();
  void stop_draining();
  // Page serving, IPC routing, scheme responders and downloads, each in a
  // file of its own.
  void on_page_request(WebKitURISchemeRequest* request);
  void on_ipc_request(WebKitURISchemeRequest* request);
  void on_custom_request(const CustomScheme& scheme, WebKitURISchemeRequest* request);
  void connect_downloads();
  void on_download_started(WebKitDownload* download);

  GtkBackendOptions options_;
  std::optional<GlDriverWarmUp> gl_warm_up_{};
  std::thread::id owner_thread_{};
  WebKitWebContext* context_ = nullptr;  // owned
  WebKitUserContentFilter* content_filter_ = nullptr;  // owned

  UiTaskQueue queue_{[this] { schedule_drain(); }};
  std::atomic<bool> running_{false};
  std::mutex drain_mutex_;
  unsigned drain_source_ = 0;       // the idle source of the next turn, 0 when none is due
  bool draining_stopped_ = false;   // after run() or in the destructor: no more turns

  // UI thread only.
  std::map<WebKitWebView*, GtkWebWindow*> views_{};
};

}  // namespace orlix::fw::gtk
