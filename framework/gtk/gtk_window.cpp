/*
 * Builds a GTK window around a WebKit view and reports what happens in it to a WindowSink.
 * Creation sets up scripts, settings and widgets, then connects the signals, then starts the first
 * load. A navigation passes through the policy decision, the load events and, at commit, a last
 * check, and the remembered addresses (app_load_, judged_main_uri_, committed_url_) keep the sink
 * from being asked twice about one load. GTK works in logical pixels while callers see physical
 * ones, so sizes and positions are converted at this border. Everything runs on the UI thread.
 */
#include "framework/gtk/gtk_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/app/ui_thread.hpp"
#include "framework/gtk/bridge_script.hpp"
#include "framework/gtk/gobject_ptr.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/gtk_compat.hpp"
#include "framework/gtk/gtk_pixbuf.hpp"
#include "framework/gtk/ipc_request.hpp"
#include "framework/gtk/ui_bound_ref.hpp"

namespace orlix::fw::gtk {

namespace {

// DOM key names for the keys whose X keysym name differs.
struct KeyName {
  std::string_view keysym;
  std::string_view dom;
};
// Left and right modifiers share one DOM name. A key missing here keeps its keysym name, which
// suits keys such as Escape or F5 that are spelled alike in both.
constexpr KeyName kKeyNames[] = {
    {"Return", "Enter"},         {"KP_Enter", "Enter"},     {"BackSpace", "Backspace"},
    {"Left", "ArrowLeft"},       {"Right", "ArrowRight"},   {"Up", "ArrowUp"},
    {"Down", "ArrowDown"},       {"Page_Up", "PageUp"},     {"Page_Down", "PageDown"},
    {"ISO_Left_Tab", "Tab"},     {"Alt_L", "Alt"},          {"Alt_R", "Alt"},
    {"Control_L", "Control"},    {"Control_R", "Control"},  {"Shift_L", "Shift"},
    {"Shift_R", "Shift"},        {"Super_L", "Meta"},       {"Super_R", "Meta"},
    {"space", " "},
};

// Printable characters name themselves, so the A key gives "a", or "A" with Shift. Control
// characters and DEL fall through to the keysym name, which the table then translates.
std::string key_name(guint keyval) {
  gunichar ch = gdk_keyval_to_unicode(keyval);
  if (ch >= 0x20 && ch != 0x7f) {
    // g_unichar_to_utf8 writes at most six bytes and no terminator, so the string is built from
    // the returned length.
    char buf[8] = {};
    int n = g_unichar_to_utf8(ch, buf);
    return std::string(buf, static_cast<std::size_t>(n));
  }
  const char* name = gdk_keyval_name(keyval);
  if (name == nullptr) return "Unidentified";
  for (const auto& k : kKeyNames)
    if (k.keysym == name) return std::string(k.dom);
  return name;
}

// Keys the page has not answered for yet; a page that hangs must not make
// this grow.
constexpr std::size_t kPassedKeysKept = 32;

int to_logical_px(std::uint32_t physical, double scale) {
  // Rounds to the nearest pixel and never goes below 1, as GTK does not accept an empty window
  // size: 1601 at scale 2 gives 801, and 0 gives 1.
  return std::max(1, static_cast<int>(std::lround(physical / scale)));
}

// A response's address has no fragment, the address asked for and the
// committed one may: the same document either way.
bool same_document_address(std::string_view a, std::string_view b) {
  // Without a '#', find returns npos and substr keeps the whole text. So "page#a" equals "page"
  // and "page#b", while "page?x" differs from "page".
  return a.substr(0, a.find('#')) == b.substr(0, b.find('#'));
}

}  // namespace

namespace {

// Turns off the WebKit features whose identifiers are listed. An identifier this WebKit does not
// know matches nothing and is passed over silently.
void disable_features(WebKitSettings* settings, const std::vector<std::string>& identifiers) {
  if (identifiers.empty()) return;
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    const char* id = webkit_feature_get_identifier(feature);
    if (id != nullptr && std::find(identifiers.begin(), identifiers.end(), id) != identifiers.end())
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  // Releases the list we were given; the features read from it were borrowed and need no release
  // of their own.
  webkit_feature_list_unref(all);
}

}  // namespace

// Keeps references, so backend and sink must both outlive the window. The widgets are made in
// create(), which can report a failure where a constructor could not.
GtkWebWindow::GtkWebWindow(GtkBackend& backend, WindowSink& sink, std::string label)
    : backend_(backend), sink_(sink), label_(std::move(label)) {}

// Any early return below destroys the half-built window through its unique_ptr, so the destructor
// has to cope with a window that has no menu, no connected signals and no entry in the backend's
// map.
Result<std::unique_ptr<GtkWebWindow>> GtkWebWindow::create(GtkBackend& backend,
                                                           const WindowOptions& options,
                                                           WindowSink& sink) {
  ORLIX_ASSERT_UI_THREAD(backend);
  std::unique_ptr<GtkWebWindow> self(new GtkWebWindow(backend, sink, options.label));
  // Copied before any signal is connected, because the policy and load handlers read all three.
  self->navigation_hook_every_frame_ = options.navigation_hook_every_frame;
  self->download_prefix_ = options.download_prefix;
  self->builtin_error_page_ = options.builtin_error_page;
  const auto& bo = backend.options();

  auto* content = webkit_user_content_manager_new();
  std::vector<std::string> scripts;
  // The bridge is added ahead of the init scripts, so those can count on it being there.
  if (bo.ipc_bridge) scripts.push_back(bridge_script(bo.ipc_scheme));
  scripts.insert(scripts.end(), bo.init_scripts.begin(), bo.init_scripts.end());
  auto add_script = [content](const std::string& text, WebKitUserContentInjectedFrames frames) {
    // Injected at document start, ahead of the page's own scripts. The two null lists mean no
    // address is singled out or left out.
    auto* script = webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                          nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference once the script is added.
    webkit_user_script_unref(script);
  };
  // Top frame only: a sub-frame never gets the bridge object.
  for (const auto& text : scripts) add_script(text, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  for (const auto& text : bo.all_frames_scripts) add_script(text, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  // Before the view exists, so not even its first load escapes the filter.
  if (backend.content_filter() != nullptr)
    webkit_user_content_manager_add_filter(content, backend.content_filter());
  auto* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, bo.developer_tools);
  // Page console lines on stdout: with the inspector, the one way to see a
  // page's errors under a headless display.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, bo.developer_tools);
  // One half of the lockdown; the other half is the set of handlers in connect_signals() that deny
  // permission requests and suppress menus and dialogs.
  if (bo.locked_down) {
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
  }
  disable_features(settings, bo.disabled_features);
  // The window's agent wins over the backend's, even when it is empty: an empty one skips the call
  // below and leaves WebKit's default in place.
  std::string agent = options.user_agent.value_or(bo.user_agent);
  if (!agent.empty()) webkit_settings_set_user_agent(settings, agent.c_str());

  // The context and the content manager are construct-only properties, so they cannot be set on a
  // view that already exists.
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                             backend.web_context(), "user-content-manager",
                                             content, "settings", settings, nullptr));
  // The view took its own references to both objects; these calls drop the ones from creation.
  g_object_unref(content);
  g_object_unref(settings);

  self->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(self->window_), self->box_);
  // Packed from the end and set to expand, which leaves the start of the box free for the bar that
  // set_menu() puts there.
  gtk_box_pack_end(GTK_BOX(self->box_), GTK_WIDGET(self->view_), TRUE, TRUE, 0);
  gtk_widget_show(self->box_);
  // The children are shown now, while the window itself waits until the end, so that it appears
  // complete.
  gtk_widget_show(GTK_WIDGET(self->view_));

  gtk_window_set_title(GTK_WINDOW(self->window_), options.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(self->window_), options.resizable);
  gtk_window_set_decorated(GTK_WINDOW(self->window_), options.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(self->window_), options.always_on_top);
  // GTK offers no getter for this hint, so the last value asked for is remembered.
  self->always_on_top_ = options.always_on_top;
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(self->window_), options.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(self->window_), options.focused);
  double scale = self->scale();
  if (options.inner_size) {
    // GTK wants logical pixels, so the size goes back through to_logical_px: 1600 physical at
    // scale 2 asks for 800.
    auto size = to_physical(*options.inner_size, scale);
    gtk_window_set_default_size(GTK_WINDOW(self->window_), to_logical_px(size.width, scale),
                                to_logical_px(size.height, scale));
    // A window that cannot be resized takes its size from its content, and a
    // web view asks for none: GTK then makes it at least 200 px high whatever
    // the default size says. The view's request is the size instead.
    if (!options.resizable) {
      gtk_widget_set_size_request(GTK_WIDGET(self->view_), to_logical_px(size.width, scale),
                                  to_logical_px(size.height, scale));
    }
  } else {
    // Logical pixels, used when the options give no size.
    gtk_window_set_default_size(GTK_WINDOW(self->window_), 800, 600);
  }
  if (options.min_inner_size)
    ORLIX_TRY_VOID(self->set_min_inner_size(to_physical(*options.min_inner_size, scale)));
  if (options.position) ORLIX_TRY_VOID(self->set_position(to_physical(*options.position, scale)));
  if (options.icon) ORLIX_TRY_VOID(self->set_icon(*options.icon));
  if (options.menu) ORLIX_TRY_VOID(self->set_menu(options.menu));

  // Lets the backend find the window from the view a request came from. The entry is a raw pointer
  // that the destructor erases; it stays valid when the unique_ptr is moved, since the object
  // itself does not move.
  backend.views_[self->view_] = self.get();
  // Connected after the setup above, so setting the initial state is not reported to the sink, and
  // before the first navigate(), so that load is seen from its start.
  self->connect_signals();
  gtk_widget_grab_focus(GTK_WIDGET(self->view_));
  if (options.visible) gtk_widget_show(self->window_);
  if (!options.url.empty()) ORLIX_TRY_VOID(self->navigate(options.url));
  return self;
}

// Takes the window out of the backend's map first, then cuts the signals, then the menu, and
// destroys the widgets last, since destroying them can itself emit signals.
GtkWebWindow::~GtkWebWindow() {
  ORLIX_ASSERT_UI_THREAD(backend_);
  backend_.views_.erase(view_);
  // Nothing may call back into a half-destroyed window.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  // The accelerator group is fetched through the menu, so it must be detached before the menu is
  // reset.
  if (menu_) gtk_window_remove_accel_group(GTK_WINDOW(window_), menu_->accel_group());
  menu_.reset();
  // Destroying the top-level window also destroys the box and the web view inside it.
  gtk_widget_destroy(window_);
}

// Falls back to 1.0 while there is no window widget to ask.
double GtkWebWindow::scale() const {
  return window_ != nullptr ? gtk_widget_get_scale_factor(window_) : 1.0;
}

// Every handler is a captureless lambda with this as its data pointer. Handlers that ignore the
// pointer get it too, because the destructor finds the connections to cut by that value.
void GtkWebWindow::connect_signals() {
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                  gpointer self) -> gboolean {
                     return static_cast<GtkWebWindow*>(self)->decide_policy(d, t);
                   }),
                   this);
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     static_cast<GtkWebWindow*>(self)->on_load_changed(e);
                   }),
                   this);
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                  gpointer self) -> gboolean {
                     // TRUE tells WebKit the failure was dealt with, so it shows no error page.
                     return static_cast<GtkWebWindow*>(self)->on_load_failed(failing_uri, error) ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     static_cast<GtkWebWindow*>(self)->on_uri_changed();
                   }),
                   this);
  // A script's window.open comes here, not to decide-policy. The hook hears
  // of it; a web view is never created behind our back.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
                     // The hook's answer is dropped because the outcome is the same either way:
                     // returning null refuses the new view.
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     (void)static_cast<GtkWebWindow*>(self)->sink_.on_new_window(uri != nullptr ? uri : "");
                     return nullptr;
                   }),
                   this);
  g_signal_connect(view_, "print",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer self) -> gboolean {
                     auto* w = static_cast<GtkWebWindow*>(self);
                     const auto& hook = w->backend_.options().on_print;
                     // Without a hook, a page's request to print is refused.
                     bool allow = hook && hook(w->label_);
                     return allow ? FALSE : TRUE;  // TRUE stops WebKit's dialog
                   }),
                   this);
  // Outside lockdown none of these three is connected, and WebKit's own defaults apply.
  if (backend_.options().locked_down) {
    g_signal_connect(view_, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                       // TRUE marks the request as answered, so no default handling follows the
                       // denial.
                       webkit_permission_request_deny(request);
                       return TRUE;
                     }),
                     this);
    // Handled without showing anything: no menu, no dialog (a confirm
    // answers false, a prompt gives nothing).
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     this);
    g_signal_connect(view_, "script-dialog",
                     G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer) -> gboolean { return TRUE; }),
                     this);
  }
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     auto* w = static_cast<GtkWebWindow*>(self);
                     // Just a notice: nothing is reloaded here, and without a hook the end of the
                     // web process goes unreported.
                     if (const auto& hook = w->backend_.options().on_web_process_ended) hook(w->label_);
                   }),
                   this);
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     // The framework decides; it destroys us when the close stands.
                     static_cast<GtkWebWindow*>(self)->sink_.on_close_requested();
                     // TRUE keeps GTK from destroying the window by itself.
                     return TRUE;
                   }),
                   this);
  // Connected on the window rather than the view, since GTK offers key events to the top-level
  // first. A TRUE from on_key() therefore keeps the key from ever reaching the page.
  g_signal_connect(window_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                     return static_cast<GtkWebWindow*>(self)->on_key(e, true);
                   }),
                   this);
  g_signal_connect(window_, "key-release-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                     return static_cast<GtkWebWindow*>(self)->on_key(e, false);
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     static_cast<GtkWebWindow*>(self)->on_window_state(e->changed_mask,
                                                                       e->new_window_state);
                     // FALSE lets GTK's own handling of the event continue; the same holds for the
                     // configure and focus handlers below.
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer self) -> gboolean {
                     static_cast<GtkWebWindow*>(self)->on_configure();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer self) -> gboolean {
                     static_cast<GtkWebWindow*>(self)->on_focus(true);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer self) -> gboolean {
                     static_cast<GtkWebWindow*>(self)->on_focus(false);
                     return FALSE;
                   }),
                   this);
}

// True means the decision was made here, false leaves it to WebKit's default. New windows are
// settled on the spot, while navigations and responses each have their own method.
bool GtkWebWindow::decide_policy(WebKitPolicyDecision* decision, int type) {
  switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // on_navigation hears of the address just when on_new_window returned false, so an address
      // handled by the first hook is not offered to the second.
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The hooks may act on the address (open it elsewhere); no window opens here.
      if (uri != nullptr && !sink_.on_new_window(uri)) (void)sink_.on_navigation(uri);
      webkit_policy_decision_ignore(decision);
      return true;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: return decide_navigation_action(decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: return decide_response(decision);
  }
  return false;
}

// An empty prefix matches nothing, though starts_with alone would match everything. The comparison
// is plain text against the full address.
bool GtkWebWindow::downloads_always(const char* uri) const {
  return uri != nullptr && !download_prefix_.empty() && std::string_view(uri).starts_with(download_prefix_);
}

// Two modes meet here. With the every-frame hook the answer is final at this point; without it,
// most addresses pass and are judged later by decide_response(), on_load_failed() or
// judge_commit().
bool GtkWebWindow::decide_navigation_action(WebKitPolicyDecision* decision) {
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Never shown: its response becomes a download.
  if (downloads_always(uri)) return false;
  if (navigation_hook_every_frame_) {
    // Asked here, before any request, whatever the frame: WebKit cannot say
    // which frame is navigating, so the hook judges them all.
    if (uri != nullptr && ask_hook(uri)) return false;
    // Reached when the hook said no or when there was no address to show it.
    webkit_policy_decision_ignore(decision);
    return true;
  }
  // Sub-frames come through here too and cannot be told apart, so an
  // address WebKit can load is decided when the main frame's response
  // arrives. One it cannot load never gets a response: clicked, it is
  // decided now, in whatever frame; started by a script, it is left to
  // fail, and a main-frame failure reaches on_load_failed.
  if (uri == nullptr || backend_.loads_address(uri) || !webkit_navigation_action_is_user_gesture(action))
    return false;
  (void)sink_.on_navigation(uri);  // the hook may act on it; it never loads here
  // A clicked address of an unknown scheme, such as mailto:, ends here after the sink has heard of
  // it, so the page stays and no error page appears.
  webkit_policy_decision_ignore(decision);
  return true;
}

// Judges the main frame once its response is known, after redirects, so the hook sees the final
// address. A refusal here leaves the window on its current document, because nothing has committed
// yet.
bool GtkWebWindow::decide_response(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
  // In any frame, whatever its type: saved, never rendered.
  if (downloads_always(uri)) {
    webkit_policy_decision_download(decision);
    return true;
  }
  // Decided at the action already.
  if (navigation_hook_every_frame_) return false;
  // Sub-frame responses pass without a question in this mode.
  if (!compat::is_main_frame_response(response)) return false;
  // A response without an address counts as refused.
  if (uri == nullptr || !ask_hook(uri)) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  // Remembered so that judge_commit() recognises this document and does not put it to the hook
  // again.
  judged_main_uri_ = uri;
  return false;  // WebKit's default: show it, download an attachment, drop the rest
}

// Sends a load that navigate() started to on_app_navigation and everything else to on_navigation.
// The mark works once: if the page later goes to the same address by itself, that counts as an
// ordinary navigation.
bool GtkWebWindow::ask_hook(const char* uri) {
  if (app_load_ && same_document_address(*app_load_, uri)) {
    // Cleared before the sink is called, because the sink may call navigate() and set a new mark,
    // which a later reset would wipe out.
    app_load_.reset();
    return sink_.on_app_navigation(uri);
  }
  return sink_.on_navigation(uri);
}

// Returns true to suppress WebKit's error page and false to let it appear. For a load that failed
// before any response, this is also where the hook is first asked about the address.
bool GtkWebWindow::on_load_failed(const char* failing_uri, const GError* error) {
  // A load cancelled, refused by this window or turned into a download shows
  // nothing and was decided already.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
    return false;
  // Every navigation was put to the hook before it started; asking again
  // would count it twice.
  if (navigation_hook_every_frame_) return !builtin_error_page_;
  // No response came (no route, a refused connection, a TLS failure, a
  // redirect loop, a scheme nothing loads), so the policy has not seen the
  // address yet. An allowed one keeps WebKit's error page unless the window
  // has none; any other never shows, and the window stays on the document
  // it had.
  if (failing_uri == nullptr || ask_hook(failing_uri)) {
    // WebKit's error page commits at the failed address.
    if (failing_uri != nullptr) judged_main_uri_ = failing_uri;
    // The hook allowed the address, or there was none to ask about; the window's option now
    // decides whether the error page appears.
    return !builtin_error_page_;
  }
  return true;
}

void GtkWebWindow::on_load_changed(int event) {
  switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
      // Until the commit, on_uri_changed() ignores changes to the view's address.
      provisional_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      provisional_ = false;
      const char* uri = webkit_web_view_get_uri(view_);
      // Stores the new address and keeps the old one, which judge_commit() needs in order to find
      // the way back.
      std::string previous = std::exchange(committed_url_, uri != nullptr ? uri : "");
      sink_.on_url_changed(committed_url_);
      // With the every-frame hook, the address was already judged before its request went out.
      if (!navigation_hook_every_frame_) judge_commit(previous);
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      // A load that failed or was cancelled finishes without committing, so the flag is cleared
      // here as well. The address reported next is then still that of the document the window
      // kept.
      provisional_ = false;
      sink_.on_load_finished(committed_url_);
      break;
  }
}

// Last check on a main document that has already committed. If it matches the address judged
// earlier there is nothing to do; otherwise the hook is asked, and a refusal takes the window back
// to the previous document.
void GtkWebWindow::judge_commit(const std::string& previous) {
  // Taken and cleared in one step, so an old approval cannot vouch for a later commit.
  const std::optional<std::string> judged = std::exchange(judged_main_uri_, std::nullopt);
  if (judged && same_document_address(*judged, committed_url_)) return;
  // A document came in that the hook never saw: a redirect WebKit refused
  // after it had committed (to a data: address), or a page restored from
  // history. Judged now; a refused one is taken out again, back to the
  // document the window had.
  if (ask_hook(committed_url_.c_str())) return;
  webkit_web_view_stop_loading(view_);
  // Both neighbours are tried because the refused document may have been reached in either
  // direction. After a step from A to B, A is the back item; after going back from B to A, B is
  // the forward item.
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  for (WebKitBackForwardListItem* item :
       {webkit_back_forward_list_get_back_item(history), webkit_back_forward_list_get_forward_item(history)}) {
    // Either neighbour is null at its end of the history. Going to an existing item adds no new
    // entry, unlike the navigate() fallback, which runs when neither address matches.
    if (item != nullptr && previous == webkit_back_forward_list_item_get_uri(item)) {
      webkit_web_view_go_to_back_forward_list_item(view_, item);
      return;
    }
  }
  (void)navigate(previous.empty() ? std::string_view("about:blank") : std::string_view(previous));
}

void GtkWebWindow::on_uri_changed() {
  // While a load is provisional the address is not the document's yet; a
  // change outside a load is a same-document navigation (history API, hash).
  if (provisional_) return;
  const char* uri = webkit_web_view_get_uri(view_);
  std::string now = uri != nullptr ? uri : "";
  // Covers a repeated notice, such as the one for a load that on_load_changed() has already
  // reported.
  if (now == committed_url_) return;
  committed_url_ = std::move(now);
  sink_.on_url_changed(committed_url_);
}

// A key is offered to the sink first. If the sink does not want it, it goes on to the page, and
// WebKit sends it through the window again when the page leaves it unused. The signature list
// recognises that second arrival, so the sink hears of each key stroke once.
bool GtkWebWindow::on_key(void* gdk_event_key, bool press) {
  auto* e = static_cast<GdkEventKey*>(gdk_event_key);
  std::array<unsigned, 5> signature{press ? 1u : 0u, e->time, e->keyval, e->hardware_keycode, e->state};
  // An event without a time cannot be told from another one like it, so it is neither looked up
  // here nor stored below.
  if (e->time != GDK_CURRENT_TIME) {
    auto seen = std::find(passed_keys_.begin(), passed_keys_.end(), signature);
    if (seen != passed_keys_.end()) {
      // One entry stands for one return, so it is used up here.
      passed_keys_.erase(seen);
      return false;  // GTK's own accelerators and mnemonics still get it
    }
  }
  KeyEvent event{.key = key_name(e->keyval),
                 .kind = press ? KeyEvent::Kind::down : KeyEvent::Kind::up,
                 .system = (e->state & GDK_MOD1_MASK) != 0};
  if (press) {
    // insert() reports false when the key is already down, which makes this press an auto-repeat:
    // the first press gives repeat false, the following ones true until the release. The hardware
    // code is used because the key value changes when Shift goes down or up in between.
    event.repeat = !keys_down_.insert(e->hardware_keycode).second;
  } else {
    keys_down_.erase(e->hardware_keycode);
  }
  bool handled = sink_.on_key(event);
  if (!handled && e->time != GDK_CURRENT_TIME) {
    passed_keys_.push_back(signature);
    // Drops the oldest entry once there are 33. A dropped key that does come back later is offered
    // to the sink a second time.
    if (passed_keys_.size() > kPassedKeysKept) passed_keys_.pop_front();
  }
  return handled;
}

// Reads just the bits marked as changed, so an event about one state leaves the other cached flags
// alone.
void GtkWebWindow::on_window_state(unsigned changed, unsigned state) {
  if (changed & GDK_WINDOW_STATE_FULLSCREEN) fullscreen_ = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (changed & GDK_WINDOW_STATE_MAXIMIZED) maximized_ = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (changed & GDK_WINDOW_STATE_ICONIFIED) minimized_ = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // These two changes usually alter size and position as well, so both are checked at once;
  // on_configure() filters out what stayed the same.
  if (changed & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED)) on_configure();
}

// Configure events also come when nothing visible has changed, so the sink is told about
// differences from the last report. A position or size that could not be read is skipped.
void GtkWebWindow::on_configure() {
  auto position = outer_position();
  auto size = inner_size();
  if (position && position != last_position_) {
    last_position_ = *position;
    sink_.on_moved(*position);
  }
  if (size && size != last_size_) {
    last_size_ = *size;
    sink_.on_resized(*size);
  }
}

void GtkWebWindow::on_focus(bool in) {
  // Repeated focus events in the same direction are reported once.
  if (focused_ == in) return;
  focused_ = in;
  sink_.on_focus_changed(in);
}

// Gives the committed address, not the view's: while a new page is still loading, this remains the
// document on display.
std::string GtkWebWindow::url() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  return committed_url_;
}

Result<bool> GtkWebWindow::is_focused() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  return focused_;
}

// Answers from the last window-state event, not from the last request. Right after
// set_fullscreen(true) it can still be false; the maximized and minimized getters behave the same
// way.
Result<bool> GtkWebWindow::is_fullscreen() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  return fullscreen_;
}

Result<bool> GtkWebWindow::is_maximized() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  return maximized_;
}

Result<bool> GtkWebWindow::is_minimized() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  return minimized_;
}

// Answers with the last value asked for, since on_window_state() does not track this hint.
Result<bool> GtkWebWindow::is_always_on_top() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  return always_on_top_;
}

// Starts a load and returns at once. Success means the request was handed to WebKit; a refusal by
// the hook or a failed connection shows up later through the policy and load handlers.
Result<void> GtkWebWindow::navigate(std::string_view url) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  if (url.empty()) return base::fail("An empty address cannot be opened.");
  // The policy is asked before the request (every-frame hook), or when the
  // main frame's response arrives, or when the load fails before one. The
  // request is made here so that the address is remembered as WebKit spells
  // it, which is how it comes back to the hook.
  auto request = GObjectPtr<WebKitURIRequest>::adopt(webkit_uri_request_new(std::string(url).c_str()));
  const char* spelled = webkit_uri_request_get_uri(request.get());
  // Replaces the mark of an earlier navigate() that has not been matched yet, so the newest
  // request is the one treated as the application's own.
  app_load_ = std::string(spelled != nullptr ? spelled : "");
  // WebKit shows the requested address at once, before the load starts: it
  // is not the document's until it commits.
  provisional_ = true;
  webkit_web_view_load_request(view_, request.get());
  return {};
}

Result<void> GtkWebWindow::set_visible(bool visible) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  if (visible) {
    gtk_widget_show(window_);
  } else {
    gtk_widget_hide(window_);
  }
  return {};
}

Result<bool> GtkWebWindow::is_visible() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  return gtk_widget_get_visible(window_) != FALSE;
}

Result<void> GtkWebWindow::set_focus() {
  ORLIX_ASSERT_UI_THREAD(backend_);
  // Presenting does more than move the focus: GTK also shows a hidden window and restores a
  // minimized one.
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

// A request to the window manager, which may act later or not at all. fullscreen_ is left for
// on_window_state() to update once the change is real; maximizing and minimizing follow the same
// pattern.
Result<void> GtkWebWindow::set_fullscreen(bool on) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
  return {};
}

Result<void> GtkWebWindow::set_maximized(bool on) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  if (on) {
    gtk_window_maximize(GTK_WINDOW(window_));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  }
  return {};
}

Result<void> GtkWebWindow::set_minimized(bool on) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  if (on) {
    gtk_window_iconify(GTK_WINDOW(window_));
  } else {
    gtk_window_deiconify(GTK_WINDOW(window_));
  }
  return {};
}

Result<PhysicalPosition> GtkWebWindow::outer_position() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  // GTK reports logical coordinates, so 150 at scale 2 comes back as 300.
  return to_physical(LogicalPosition{static_cast<double>(x), static_cast<double>(y)}, scale());
}

Result<PhysicalPosition> GtkWebWindow::inner_position() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // The GDK window exists only after the widget is realized; until then the outer position is the
  // best answer there is.
  if (gdk == nullptr) return outer_position();
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  return to_physical(LogicalPosition{static_cast<double>(x), static_cast<double>(y)}, scale());
}

Result<PhysicalSize> GtkWebWindow::outer_size() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // With no GDK window yet there is no frame to measure, so the size without decorations stands
  // in.
  if (gdk == nullptr) return inner_size();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return to_physical(LogicalSize{static_cast<double>(frame.width), static_cast<double>(frame.height)},
                     scale());
}

Result<PhysicalSize> GtkWebWindow::inner_size() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  int w = 0;
  int h = 0;
  // The size without the window manager's title bar and borders, which is also what
  // set_inner_size() takes.
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return to_physical(LogicalSize{static_cast<double>(w), static_cast<double>(h)}, scale());
}

Result<void> GtkWebWindow::set_position(PhysicalPosition position) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  double s = scale();
  // Rounded but not clamped, unlike sizes: 0 and negative coordinates are valid, for instance on a
  // monitor left of the origin.
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(position.x / s)),
                  static_cast<int>(std::lround(position.y / s)));
  return {};
}

Result<void> GtkWebWindow::set_inner_size(PhysicalSize size) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  double s = scale();
  gtk_window_resize(GTK_WINDOW(window_), to_logical_px(size.width, s), to_logical_px(size.height, s));
  return {};
}

// Without a value, an empty hint mask clears the window's geometry hints, minimum size included.
Result<void> GtkWebWindow::set_min_inner_size(std::optional<PhysicalSize> size) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  GdkGeometry geometry{};
  if (!size) {
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GdkWindowHints{});
    return {};
  }
  double s = scale();
  geometry.min_width = to_logical_px(size->width, s);
  geometry.min_height = to_logical_px(size->height, s);
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  return {};
}

Result<double> GtkWebWindow::scale_factor() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  return scale();
}

Result<void> GtkWebWindow::set_title(std::string_view title) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  // A string_view need not end in a NUL, so the C call gets a copy that does.
  gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
  return {};
}

Result<std::string> GtkWebWindow::title() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return std::string(t != nullptr ? t : "");
}

Result<void> GtkWebWindow::set_resizable(bool on) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  gtk_window_set_resizable(GTK_WINDOW(window_), on);
  return {};
}

Result<bool> GtkWebWindow::is_resizable() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  return gtk_window_get_resizable(GTK_WINDOW(window_)) != FALSE;
}

Result<bool> GtkWebWindow::is_decorated() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  return gtk_window_get_decorated(GTK_WINDOW(window_)) != FALSE;
}

Result<void> GtkWebWindow::set_always_on_top(bool on) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  gtk_window_set_keep_above(GTK_WINDOW(window_), on);
  always_on_top_ = on;
  return {};
}

// Dark if the application-wide preference is set, or if the theme's name ends in "-dark" or
// ":dark" in any letter case. "Adwaita-dark" counts, while a name with "dark" in the middle does
// not.
Result<Theme> GtkWebWindow::theme() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  GtkSettings* settings = gtk_widget_get_settings(window_);
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // g_object_get hands over a fresh copy of the string, and this owner frees it.
  GCharPtr theme_name(name);
  std::string lower = theme_name.str();
  for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  bool dark = prefer_dark || lower.ends_with("-dark") || lower.ends_with(":dark");
  return dark ? Theme::dark : Theme::light;
}

Result<void> GtkWebWindow::set_icon(const Image& icon) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  auto pixbuf = pixbuf_of(icon);
  // Checked before the window is touched, so a failure leaves the present icon in place.
  if (!pixbuf) return base::fail("The window icon could not be made.");
  gtk_window_set_icon(GTK_WINDOW(window_), pixbuf.get());
  return {};
}

// Builds the new menu before it touches the old one, so a menu that cannot be made leaves the
// window as it was. No value removes the menu.
Result<void> GtkWebWindow::set_menu(std::optional<Menu> menu) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  std::unique_ptr<GtkMenuView> next;
  if (menu) {
    ORLIX_TRY(auto made,
              GtkMenuView::create(*menu, MenuShell::bar, [this](std::string_view id) { sink_.on_menu(id); }));
    next = std::move(made);
  }
  // The group belongs to the old menu, so it is detached while that menu still exists.
  if (menu_) gtk_window_remove_accel_group(GTK_WINDOW(window_), menu_->accel_group());
  menu_.reset();
  menu_ = std::move(next);
  if (menu_) {
    gtk_window_add_accel_group(GTK_WINDOW(window_), menu_->accel_group());
    gtk_box_pack_start(GTK_BOX(box_), menu_->widget(), FALSE, FALSE, 0);
    // Position 0 puts the bar first in the box, above the web view.
    gtk_box_reorder_child(GTK_BOX(box_), menu_->widget(), 0);
  }
  return {};
}

Result<void> GtkWebWindow::set_menu_item_checked(std::string_view id, bool checked) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  if (!menu_) return base::fail("The window has no menu.");
  return menu_->set_checked(id, checked);
}

Result<void> GtkWebWindow::set_menu_item_enabled(std::string_view id, bool enabled) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  if (!menu_) return base::fail("The window has no menu.");
  return menu_->set_enabled(id, enabled);
}

Result<std::string> GtkWebWindow::user_agent() const {
  ORLIX_ASSERT_UI_THREAD(backend_);
  // Read from the view's live settings, so it reflects set_user_agent() as well as the value
  // chosen at creation.
  const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
  return std::string(agent != nullptr ? agent : "");
}

Result<void> GtkWebWindow::set_user_agent(std::string_view user_agent) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  // For an empty string WebKit goes back to its default agent.
  webkit_settings_set_user_agent(webkit_web_view_get_settings(view_), std::string(user_agent).c_str());
  return {};
}

namespace {

// Completes evaluate_script(): takes over the callback allocated there, calls it once on whichever
// path is taken, and frees it on return. It does not touch the window object, which may be gone by
// then.
void script_finished(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<NativeWindow::ScriptDone> done(static_cast<NativeWindow::ScriptDone*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    (*done)(base::fail(error != nullptr ? std::string(error->message) : std::string("The script failed.")));
    // Freed after the callback, which was given a copy of the message.
    if (error != nullptr) g_error_free(error);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  g_object_unref(value);
  // The script itself ran, but a value that cannot be serialised is still reported as a failure.
  if (json == nullptr) {
    (*done)(base::fail("The script's value has no JSON form."));
    return;
  }
  std::string text(json);
  g_free(json);
  (*done)(std::move(text));
}

}  // namespace

// The returned success only says that the script was handed over; its value or error reaches done
// later, through script_finished().
Result<void> GtkWebWindow::evaluate_script(std::string_view script, ScriptDone done) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  // On the heap because the callback must survive this call; script_finished() becomes its owner.
  auto* pending = new ScriptDone(std::move(done));
  // The length is passed explicitly, so the script needs no terminating NUL.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, script_finished, pending);
  return {};
}

// Called by the application, so the on_print hook, which guards requests from the page, is not
// asked. The dialog's outcome is dropped, and cancelling it counts as success too.
Result<void> GtkWebWindow::print() {
  ORLIX_ASSERT_UI_THREAD(backend_);
  auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_));
  webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(window_));
  return {};
}

void GtkWebWindow::deliver_event(const PageEvent& event) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  std::string script = event_dispatch_script(event);
  // No completion callback is given, so an error while the page handles the event is not reported
  // back.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebWindow::handle_ipc(WebKitURISchemeRequest* request) {
  ORLIX_ASSERT_UI_THREAD(backend_);
  // Checked against the committed address, so a load still in progress does not change which
  // document the call is measured by.
  auto call = read_ipc_request(request, committed_url_);
  if (!call) {
    finish_ipc_refusal(request, call.error().message);
    return;
  }
  // The reply may come after this method has returned, so the request is held until then.
  UiBoundRef<WebKitURISchemeRequest> held(backend_.weak_from_this(), request);
  // Copied out because call is a local, and the reply still needs the origin after it is gone.
  std::string origin = call->origin;
  sink_.on_ipc(std::move(call->request), [held = std::move(held), origin](IpcReply reply) {
    finish_ipc_reply(held.get(), origin, reply);
  });
}

}  // namespace orlix::fw::gtk
