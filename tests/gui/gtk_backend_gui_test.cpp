// The GTK backend with a real WebKitGTK web view (under Xvfb in CI): local
// pages, events, IPC permission checks, sub-frame refusal, navigation policy
// and the user agent, through the framework's App.

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "framework/acl/authority.hpp"
#include "framework/app/app.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "testing/net/loopback_server.hpp"
#include "tests/gui/gui_app.hpp"
#include "tests/gui/page_script.hpp"

namespace orlix::testing_gui {

using testing::LoopbackServer;
using testing::SeenRequest;
namespace {

using fw::AppHandle;
using fw::WindowOptions;
namespace acl = fw::acl;

// One event carries both results: the script first fetches a page that is not in the embedded set
// and then emits its own address together with that fetch's status, so a single wait in the test
// covers the scheme, the 404 answer and the event path.
constexpr std::string_view kIndexHtml = R"(<!doctype html><title>index</title><script>
(async () => {
  const missing = (await fetch("/missing.html")).status;
  await window.__FW_IPC__.emit("test://hello", {href: location.href, missing});
})();
</script>)";

// Reports its label (from the query) with every ping it gets.
constexpr std::string_view kListenHtml = R"(<!doctype html><script>
const me = new URLSearchParams(location.search).get("me");
const ipc = window.__FW_IPC__;
ipc.listen("test://ping", (e) => ipc.emit("test://pong", {me, payload: e.payload}))
   .then(() => ipc.emit("test://ready", {me}));
</script>)";

// Reports every key the page sees.
constexpr std::string_view kKeysHtml = R"(<!doctype html><body tabindex="0"><script>
const ipc = window.__FW_IPC__;
addEventListener("keydown", (e) => ipc.emit("test://page-key", {key: e.key, kind: "down"}));
addEventListener("keyup", (e) => ipc.emit("test://page-key", {key: e.key, kind: "up"}));
ipc.emit("test://ready", {});
</script>)";

// Builds a permission that allows exactly one command. The capabilities in make_context refer to
// it by the id made here, with hyphens for underscores: granted_cmd is granted as
// "allow-granted-cmd".
acl::Permission allow(std::string_view command) {
  return {.identifier = acl::allow_permission_id(command), .commands_allow = {std::string(command)}};
}

// The application's own commands, the event module, and grants: local pages
// may use events; the remote origin's window "main" may call granted_cmd
// and use events; only a window "settings" may call settings_only.
fw::AppContext make_context(const std::string& remote_origin) {
  acl::AuthorityTables tables;
  acl::PermissionManifest own;
  // ungranted_cmd gets a permission like the others, but no capability below names it. A refusal
  // of that command therefore comes from the missing grant and not from the command being unknown.
  for (auto c : {"granted_cmd", "ungranted_cmd", "settings_only"}) {
    auto p = allow(c);
    own.permissions.emplace(p.identifier, p);
  }
  acl::PermissionManifest event;
  for (auto c : {"listen", "unlisten", "emit", "emit_to"}) {
    auto p = allow(c);
    event.permissions.emplace(p.identifier, p);
  }
  // The manifest's key decides how a capability names its permissions: those under kAppManifestKey
  // are written bare, as "allow-granted-cmd", and those of the event module with its key in front,
  // as "core:event:allow-listen".
  tables.manifests.emplace(acl::kAppManifestKey, std::move(own));
  tables.manifests.emplace("core:event", std::move(event));
  tables.has_app_manifest = true;

  fw::AppContext context;
  context.config.product_name = "GuiTest";
  context.authority = acl::CommandAuthority(std::move(tables));
  // A ready-made piece of a JSON array, spliced into two capabilities below. It has no comma at
  // either end, so the text around it must supply one where other entries precede it.
  const std::string events =
      R"("core:event:allow-listen","core:event:allow-unlisten","core:event:allow-emit","core:event:allow-emit-to")";
  // Takes one capability as JSON and adds it to the context's authority. A capability that is
  // rejected fails the running test and prints its text, instead of showing up later as an
  // unexplained refusal.
  auto add = [&](const std::string& json) { EXPECT_TRUE(context.authority.add_capability_json(json)) << json; };
  add(R"({"identifier":"local","windows":["*"],"permissions":[)" + events + "]}");
  add(R"({"identifier":"remote","windows":["main"],"remote":{"urls":[")" + remote_origin +
      R"(/*"]},"permissions":["allow-granted-cmd",)" + events + "]}");
  // Covers the same origin as the grant above and differs in the window label. That makes the
  // label the deciding point when a page in "main" asks for settings_only.
  add(R"({"identifier":"settings","windows":["settings"],"remote":{"urls":[")" + remote_origin +
      R"(/*"]},"permissions":["allow-settings-only"]})");
  // The three page constants have static storage, so views of their bytes stay valid however long
  // a context or a backend holds the pages.
  auto pages = fw::EmbeddedPages::create({
      {.path = "index.html", .bytes = fw::ByteData::view(kIndexHtml)},
      {.path = "listen.html", .bytes = fw::ByteData::view(kListenHtml)},
      {.path = "keys.html", .bytes = fw::ByteData::view(kKeysHtml)},
  });
  EXPECT_TRUE(pages);
  context.pages = *pages;
  return context;
}

// Creates the window and drops the handle at once; tests look the window up again by its label. An
// error from the creation is passed back, so a set-up callback that returns this call's result
// reports it.
base::Result<void> open(AppHandle& app, WindowOptions options) {
  ORLIX_TRY(auto window, app.create_window(std::move(options)));
  (void)window;
  return {};
}

// The backend serves the same pages the context carries.
fw::gtk::GtkBackendOptions options() {
  // Only the pages are taken from this context. They do not depend on the origin, so any value
  // would do for the argument.
  return {.pages = make_context("http://127.0.0.1:1").pages};
}

std::string local_page(std::string_view path) { return std::string(fw::kDefaultLocalPageBase) + std::string(path); }

TEST(GtkBackendGui, LocalPageLoadsFromTheEmbeddedSchemeAndItsEmitReachesANativeListener) {
  // The inbox is declared before the app, here and in the tests below, and so is destroyed after
  // it. Listeners and hooks of the app push into it until the app has ended.
  Inbox inbox;
  GuiApp app(options(), make_context("http://127.0.0.1:1"), [&](AppHandle& a) -> base::Result<void> {
    // The listener is registered before the window exists. The page emits as soon as its script
    // runs, and an event sent before anyone listens would be lost and the wait below would run
    // out.
    ORLIX_TRY_VOID(a.listen("test://hello", inbox.sink()));
    return open(a, {.label = "main", .url = local_page("index.html")});
  });
  ASSERT_TRUE(app.started()) << app.error();
  auto hello = inbox.wait_for("test://hello");
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ((*hello)["href"], "app://pages.invalid/index.html");
  EXPECT_EQ((*hello)["missing"], 404);
  auto window = app.handle().get_window("main");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->url(), "app://pages.invalid/index.html");
  // The handle is let go of before the stop, so that the test's thread holds no window while the
  // app shuts down.
  window.reset();
  // A value other than zero shows that the exit code given to stop is the one that comes back, not
  // a default.
  EXPECT_EQ(app.stop(7), 7);
}

TEST(GtkBackendGui, ANativeEmitToOneLabelReachesOnlyThatWindow) {
  Inbox inbox;
  GuiApp app(options(), make_context("http://127.0.0.1:1"), [&](AppHandle& a) -> base::Result<void> {
    ORLIX_TRY_VOID(a.listen("test://ready", inbox.sink()));
    ORLIX_TRY_VOID(a.listen("test://pong", inbox.sink()));
    ORLIX_TRY_VOID(open(a, {.label = "one", .url = local_page("listen.html?me=one")}));
    return open(a, {.label = "two", .url = local_page("listen.html?me=two")});
  });
  ASSERT_TRUE(app.started()) << app.error();
  // Makes a predicate that matches events by the sender's label. The label is copied into the
  // inner lambda, because the outer call's parameter is gone by the time the inbox runs the
  // predicate.
  auto from = [](std::string me) { return [me](const Json& j) { return j["me"] == me; }; };
  ASSERT_TRUE(inbox.wait_for("test://ready", from("one")));
  ASSERT_TRUE(inbox.wait_for("test://ready", from("two")));

  // The first ping, payload 1, is addressed to "one" alone; the second, payload 2, goes to every
  // window. Window "one" should answer 1 and then 2, window "two" only 2.
  ASSERT_TRUE(app.handle().emit_to("one", "test://ping", 1));
  ASSERT_TRUE(app.handle().emit("test://ping", 2));
  // Events reach a page in order: once "two" has answered the second ping,
  // it would have answered the first already had it got it.
  ASSERT_TRUE(inbox.wait_for("test://pong", [](const Json& j) { return j["me"] == "two" && j["payload"] == 2; }));
  // The two pages answer independently, so the answer from "two" says nothing about how far "one"
  // has come. Without this wait the list read next could lack the last pong from "one".
  ASSERT_TRUE(inbox.wait_for("test://pong", [](const Json& j) { return j["me"] == "one" && j["payload"] == 2; }));
  std::vector<Json> pongs = inbox.all("test://pong");
  std::vector<Json> want_one = {1, 2};
  std::vector<Json> got_one;
  std::vector<Json> got_two;
  // Sorts the payloads by sender in the order they arrived. A ping that leaked to the wrong window
  // would make got_two {1, 2} instead of {2}.
  for (const auto& p : pongs) (p["me"] == "one" ? got_one : got_two).push_back(p["payload"]);
  EXPECT_EQ(got_one, want_one);
  EXPECT_EQ(got_two, std::vector<Json>{2});
}

TEST(GtkBackendGui, ARemotePageCallsOnlyWhatItIsGrantedAndItsFramesAndForgeriesAreRefused) {
  LoopbackServer server;
  LoopbackServer other;  // another origin for the iframe
  server.add("/main.html", "text/html", R"(<!doctype html><body><script>
const ipc = window.__FW_IPC__;
window.addEventListener("message", (m) => ipc.emit("test://frame", m.data));
const settle = (p) => p.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
(async () => {
  const granted = await settle(ipc.invoke("granted_cmd", {n: 1}));
  const ungranted = await settle(ipc.invoke("ungranted_cmd", {}));
  // A script that claims to be the settings window, every way it can.
  const forged = await settle(fetch("ipc://localhost/settings_only?window=settings", {
      method: "POST", body: JSON.stringify({window: "settings", label: "settings"})})
    .then(async (r) => { const v = JSON.parse(await r.text()); if (!r.ok) throw v; return v; }));
  await ipc.emit("test://remote", {granted, ungranted, forged});
  const f = document.createElement("iframe");
  f.src = ")" + other.origin() + R"(/frame.html";
  document.body.appendChild(f);
})();
</script></body>)");
  // The frame has no bridge to emit with, so it calls the ipc address directly and hands the
  // outcome to its parent by postMessage. A request that fails outright is reported as status 0,
  // which keeps it apart from one that was answered with a refusal.
  other.add("/frame.html", "text/html", R"(<!doctype html><script>
const bridge = typeof window.__FW_IPC__;
fetch("ipc://localhost/granted_cmd", {method: "POST", body: "{}"})
  .then(async (r) => parent.postMessage({status: r.status, body: await r.text(), bridge}, "*"),
        (e) => parent.postMessage({status: 0, body: String(e), bridge}, "*"));
</script>)");

  Inbox inbox;
  GuiApp app(
      {}, make_context(server.origin()),
      [&](AppHandle& a) -> base::Result<void> {
        ORLIX_TRY_VOID(a.listen("test://remote", inbox.sink()));
        ORLIX_TRY_VOID(a.listen("test://frame", inbox.sink()));
        return open(a, {.label = "main", .url = server.origin() + "/main.html"});
      },
      [&](fw::Invoke& call) {
        // Every command that gets past the permission check is recorded here, so the "ran" list is
        // the evidence of what reached command code.
        inbox.push("ran", Json{{"command", call.command}, {"window", call.window->label()},
                               {"url", call.caller.url}});
        // The page awaits this answer; without it the script would never get to its report. The
        // object passed here is what the page receives as the value of its granted call.
        call.responder.resolve({{"window", call.window->label()}});
        return true;
      });
  ASSERT_TRUE(app.started()) << app.error();

  auto remote = inbox.wait_for("test://remote");
  ASSERT_TRUE(remote.has_value());
  EXPECT_EQ((*remote)["granted"], (Json{{"ok", true}, {"value", {{"window", "main"}}}}));
  // This refusal and the next arrive as rejected promises, so settle reports ok false with the
  // message as the error.
  EXPECT_EQ((*remote)["ungranted"], (Json{{"ok", false}, {"error", "Command ungranted_cmd not allowed by ACL"}}));
  // The page is on an origin that may call settings_only from a window labelled "settings". Had
  // the label in the query or in the body been believed, the call would have been allowed; the
  // refusal shows that neither counts.
  EXPECT_EQ((*remote)["forged"], (Json{{"ok", false}, {"error", "Command settings_only not allowed by ACL"}}));

  auto frame = inbox.wait_for("test://frame");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)["bridge"], "undefined");  // injected into the top frame only
  // A status of 400 means the request was answered and turned down. The frame would have reported
  // 0 if the fetch itself had failed.
  EXPECT_EQ((*frame)["status"], 400);
  // The refusal is sent as a JSON string, so the raw body has quotation marks around it, which
  // dump() adds to the expected text.
  EXPECT_EQ((*frame)["body"], Json(std::string(fw::kSubFrameRefused)).dump());

  // Only the top page's granted call ever reached command code.
  auto ran = inbox.all("ran");
  // By now the frame has reported, and it was the last to try, so all four attempts are over and
  // the list is final. The size is asserted because the next lines index into it.
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0]["command"], "granted_cmd");
  EXPECT_EQ(ran[0]["url"], server.origin() + "/main.html");
}

TEST(GtkBackendGui, ANavigationThePolicyRefusesDoesNotHappen) {
  LoopbackServer server;
  server.add("/start.html", "text/html", R"(<!doctype html><script>
const ipc = window.__FW_IPC__;
ipc.listen("test://where", () => ipc.emit("test://here", {href: location.href}))
   .then(() => { location.href = "/denied.html"; });
</script>)");
  server.add("/denied.html", "text/html", R"(<!doctype html><script>
window.__FW_IPC__.emit("test://denied-loaded", {});
</script>)");

  Inbox inbox;
  GuiApp app({}, make_context(server.origin()), [&](AppHandle& a) -> base::Result<void> {
    ORLIX_TRY_VOID(a.listen("test://here", inbox.sink()));
    ORLIX_TRY_VOID(a.listen("test://denied-loaded", inbox.sink()));
    return open(a, {.label = "main",
                    .url = server.origin() + "/start.html",
                    .on_navigation = [&](std::string_view url) {
                      // The decision is a plain substring test on the full address: "/start.html"
                      // passes and "/denied.html" does not. Each address is recorded with its
                      // verdict, so the test can wait for the refusal itself.
                      bool allowed = url.find("/denied") == std::string_view::npos;
                      inbox.push("nav", Json{{"url", url}, {"allowed", allowed}});
                      return allowed;
                    }});
  });
  ASSERT_TRUE(app.started()) << app.error();
  auto refused = inbox.wait_for("nav", [](const Json& j) { return j["allowed"] == false; });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ((*refused)["url"], server.origin() + "/denied.html");
  // The first page is still there and answers.
  ASSERT_TRUE(app.handle().emit_to("main", "test://where", nullptr));
  auto here = inbox.wait_for("test://here");
  ASSERT_TRUE(here.has_value());
  EXPECT_EQ((*here)["href"], server.origin() + "/start.html");
  // An absence cannot be waited for, so it is checked after the refusal has been seen and the
  // first page has answered a round trip.
  EXPECT_TRUE(inbox.all("test://denied-loaded").empty());
  EXPECT_EQ(app.handle().get_window("main")->url(), server.origin() + "/start.html");
  // The first navigation passed the policy too.
  EXPECT_EQ(inbox.all("nav").front()["url"], server.origin() + "/start.html");
}

TEST(GtkBackendGui, TheApplicationsOwnNavigationsGoToTheirOwnHookAndAPageNeverReachesIt) {
  LoopbackServer server;
  // Once it can be told to, the start page sends itself to the guarded page.
  server.add("/start.html", "text/html", R"(<!doctype html><script>
const ipc = window.__FW_IPC__;
ipc.listen("test://go", () => { location.href = "/guarded.html"; }).then(() => ipc.emit("test://ready", {}));
</script>)");
  server.add("/guarded.html", "text/html", R"(<!doctype html><script>
window.__FW_IPC__.emit("test://guarded-loaded", {href: location.href});
</script>)");
  // The redirect adds "?bounced" to the target. The refusing hook still matches it by "/guarded",
  // while the exact comparison in the waits can tell it from the earlier visits to the plain
  // address.
  server.on("GET", "/bounce", [](const SeenRequest&) {
    return testing::Response{.status = "302 Found", .headers = "Location: /guarded.html?bounced\r\n"};
  });

  Inbox inbox;
  // Records a navigation and returns the verdict it was given, so each hook can log and decide in
  // one expression. The by_app flag says which of the two hooks was asked.
  auto record = [&](std::string_view url, bool by_app, bool allowed) {
    inbox.push("nav", Json{{"url", url}, {"by_app", by_app}, {"allowed", allowed}});
    return allowed;
  };
  GuiApp app({}, make_context(server.origin()), [&](AppHandle& a) -> base::Result<void> {
    ORLIX_TRY_VOID(a.listen("test://ready", inbox.sink()));
    ORLIX_TRY_VOID(a.listen("test://guarded-loaded", inbox.sink()));
    return open(a, {.label = "main",
                    .url = server.origin() + "/start.html",
                    .on_navigation =
                        [&](std::string_view url) {
                          // The page's hook refuses every address containing "/guarded", while the
                          // application's hook further down accepts everything. The guarded page
                          // can therefore load only when the navigation is counted as the
                          // application's own.
                          return record(url, false, url.find("/guarded") == std::string_view::npos);
                        },
                    .on_app_navigation = [&](std::string_view url) { return record(url, true, true); }});
  });
  ASSERT_TRUE(app.started()) << app.error();
  ASSERT_TRUE(inbox.wait_for("test://ready"));
  const std::string guarded = server.origin() + "/guarded.html";

  // The page's own try is the page's, and refused.
  ASSERT_TRUE(app.handle().emit_to("main", "test://go", nullptr));
  // The page's attempt is waited for before the application navigates to the same address. Later
  // the record would hold two entries with this address, and it would be unclear which one the
  // wait had found.
  auto by_page = inbox.wait_for("nav", [&](const Json& j) { return j["url"] == guarded; });
  ASSERT_TRUE(by_page);
  EXPECT_EQ((*by_page)["by_app"], false);
  EXPECT_EQ((*by_page)["allowed"], false);

  // The application's own navigation there is its own, and loads.
  ASSERT_TRUE(app.handle().get_window("main")->navigate(guarded));
  auto loaded = inbox.wait_for("test://guarded-loaded");
  ASSERT_TRUE(loaded) << Json(inbox.all("nav")).dump();
  EXPECT_EQ((*loaded)["href"], guarded);

  // A redirect away from the application's address is not the application's.
  ASSERT_TRUE(app.handle().get_window("main")->navigate(server.origin() + "/bounce"));
  // The navigation starts from the application, but the address it is redirected to is put to the
  // page's hook and refused. The window then still shows the guarded page loaded before.
  auto bounced = inbox.wait_for("nav", [&](const Json& j) { return j["url"] == guarded + "?bounced"; });
  ASSERT_TRUE(bounced) << Json(inbox.all("nav")).dump();
  EXPECT_EQ((*bounced)["by_app"], false);
  EXPECT_EQ(app.handle().get_window("main")->url(), guarded);

  const auto asked = inbox.all("nav");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), (Json{{"url", server.origin() + "/start.html"}, {"by_app", true}, {"allowed", true}}));
  std::size_t own = 0;
  for (const auto& j : asked) own += j["by_app"] == true ? 1 : 0;
  EXPECT_EQ(own, 2u) << Json(asked).dump();  // the first page and the guarded one, once each
}

TEST(GtkBackendGui, ThePageSeesTheUserAgentThatWasSet) {
  constexpr std::string_view kAgent = "GuiTestAgent/7.0 (X11; Linux x86_64)";
  LoopbackServer server;
  server.add("/ua.html", "text/html", R"(<!doctype html><script>
window.__FW_IPC__.emit("test://ua", {ua: navigator.userAgent});
</script>)");
  Inbox inbox;
  // The backend's default and the window's own agent differ on purpose: if the window's option
  // were ignored, the page would report "BackendDefault/1.0" and the comparison would fail.
  GuiApp app({.user_agent = "BackendDefault/1.0"}, make_context(server.origin()),
             [&](AppHandle& a) -> base::Result<void> {
               ORLIX_TRY_VOID(a.listen("test://ua", inbox.sink()));
               return open(a, {.label = "main", .url = server.origin() + "/ua.html",
                               .user_agent = std::string(kAgent)});
             });
  ASSERT_TRUE(app.started()) << app.error();
  auto ua = inbox.wait_for("test://ua");
  ASSERT_TRUE(ua.has_value());
  EXPECT_EQ((*ua)["ua"], kAgent);
  auto seen = server.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().path, "/ua.html");
  // The first request the server saw is the one for the page itself, so the agent was already in
  // force when the load began. The script's view and the window's getter are checked separately,
  // as each could be right while another is wrong.
  EXPECT_EQ(seen.front().user_agent, kAgent);
  auto window = app.handle().get_window("main");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->user_agent(), std::string(kAgent));
}

// Hands a key event to GTK as the X server's keyboard would: through the
// main dispatch, to the toplevel first.
void send_key(fw::gtk::GtkWebWindow& w, guint keyval, GdkModifierType mods, GdkEventType type) {
  // A widget has no GdkWindow until it is realized, hence the check. This touches GTK directly and
  // must run on the UI thread, which the callers reach through with_gtk. A failed assertion here
  // ends only this helper, not the test that called it.
  GdkWindow* gdk = gtk_widget_get_window(w.gtk_window());
  ASSERT_NE(gdk, nullptr);
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // Looks up which physical keys produce the key value on the display's current keymap. The lookup
  // fails when there are none, so keys[0] is used only after it has succeeded. The array belongs
  // to the caller and is released with g_free below.
  ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n));
  GdkEvent* event = gdk_event_new(type);
  // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
  // Without it the free would take away a reference that belongs to the widget.
  event->key.window = GDK_WINDOW(g_object_ref(gdk));
  event->key.send_event = FALSE;
  // The counter is static so that the time keeps rising across calls, and no event appears to be
  // older than or as old as the one before it.
  static guint32 now = 1000;  // real keys carry the server's time
  event->key.time = ++now;
  event->key.state = mods;
  event->key.keyval = keyval;
  event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  event->key.group = static_cast<guint8>(keys[0].group);
  g_free(keys);
  // gdk_event_new fills in no device, and GTK expects a key event to name the one it came from, so
  // the seat's keyboard is set before the dispatch.
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Sends a press and, unless told otherwise, the matching release. Leaving the release out keeps
// the key held, so that another press of it counts as a repeat.
void press(fw::gtk::GtkWebWindow& w, guint keyval, GdkModifierType mods, bool release = true) {
  send_key(w, keyval, mods, GDK_KEY_PRESS);
  if (release) send_key(w, keyval, mods, GDK_KEY_RELEASE);
}

TEST(GtkBackendGui, KeysReachTheNativeHandlerBeforeThePage) {
  Inbox inbox;
  GuiApp app(options(), make_context("http://127.0.0.1:1"), [&](AppHandle& a) -> base::Result<void> {
    ORLIX_TRY_VOID(a.listen("test://ready", inbox.sink()));
    ORLIX_TRY_VOID(a.listen("test://page-key", inbox.sink()));
    return open(a, {.label = "main",
                    .url = local_page("keys.html"),
                    .on_key = [&](fw::Window&, const fw::KeyEvent& e) {
                      inbox.push("native-key", Json{{"key", e.key},
                                                    {"down", e.kind == fw::KeyEvent::Kind::down},
                                                    {"alt", e.system},
                                                    {"repeat", e.repeat}});
                      // The answer depends only on the key, so it is true for both the press and
                      // the release of F11, and the page gets neither half.
                      return e.key == "F11";  // handled: the page never sees it
                    }});
  });
  ASSERT_TRUE(app.started()) << app.error();
  ASSERT_TRUE(inbox.wait_for("test://ready"));
  // The five calls produce nine events: two for F11, one for the first b, then two each for the
  // second b, x and a. The first b lacks its release, and the Alt modifier on x is what the
  // handler reports as "alt".
  ASSERT_TRUE(app.with_gtk("main", [](fw::gtk::GtkWebWindow& w) {
    press(w, GDK_KEY_F11, GdkModifierType{});
    press(w, GDK_KEY_b, GdkModifierType{}, false);
    press(w, GDK_KEY_b, GdkModifierType{});  // held: the second press repeats
    press(w, GDK_KEY_x, GDK_MOD1_MASK);
    press(w, GDK_KEY_a, GdkModifierType{});
  }));
  // The release of "a" is the last event sent. Once the page has reported it, the keys sent before
  // it have gone through too, so the missing F11 is a real absence and not a late arrival.
  ASSERT_TRUE(inbox.wait_for("test://page-key", [](const Json& j) { return j["key"] == "a" && j["kind"] == "up"; }))
      << Json(inbox.all("native-key")).dump() << Json(inbox.all("test://page-key")).dump();

  // Turns either list into short texts that can be compared. Native records have a boolean "down",
  // page records a "kind", and only the one that is present adds its word. A native record with
  // key b, down true and repeat true becomes "b down repeat".
  auto keys = [](const std::vector<Json>& list, bool alt_too) {
    std::vector<std::string> out;
    for (const auto& j : list) {
      std::string k = j["key"].get<std::string>();
      if (j.contains("down")) k += j["down"] == true ? " down" : " up";
      if (j.contains("kind")) k += " " + j["kind"].get<std::string>();
      if (alt_too && j.value("alt", false)) k += " alt";
      if (alt_too && j.value("repeat", false)) k += " repeat";
      out.push_back(k);
    }
    return out;
  };
  EXPECT_EQ(keys(inbox.all("native-key"), true),
            (std::vector<std::string>{"F11 down", "F11 up", "b down", "b down repeat", "b up",
                                      "x down alt", "x up alt", "a down", "a up"}));
  auto page = keys(inbox.all("test://page-key"), false);
  // F11 must not show up in the page at all, and "a", which the handler left alone, must show up
  // once: passing a key on must not deliver it twice.
  EXPECT_EQ(std::count(page.begin(), page.end(), "F11 down"), 0);
  EXPECT_EQ(std::count(page.begin(), page.end(), "F11 up"), 0);
  EXPECT_EQ(std::count(page.begin(), page.end(), "a down"), 1);
}

TEST(GtkBackendGui, CloseRequestsGoToTheFrameworkWhichMayRefuseThem) {
  Inbox inbox;
  int asked = 0;
  GuiApp app(
      options(), make_context("http://127.0.0.1:1"),
      [&](AppHandle& a) { return open(a, {.label = "main", .url = local_page("index.html")}); },
      nullptr,
      [&](fw::AppHandle&, fw::Window& w, fw::WindowEvent& e) {
        if (e.kind() == fw::WindowEventKind::close_requested) {
          // The counter is raised before the comparison, so the first request is refused and any
          // later one goes through.
          if (++asked == 1) e.prevent_close();
          inbox.push("close", Json{{"window", w.label()}, {"asked", asked}});
        }
        if (e.kind() == fw::WindowEventKind::destroyed) inbox.push("destroyed", Json{{"window", w.label()}});
      });
  ASSERT_TRUE(app.started()) << app.error();
  // gtk_window_close asks for the close as a window's close button does and returns before the
  // request has been handled. The test therefore waits on the inbox after each call.
  auto close = [&] {
    return app.with_gtk("main", [](fw::gtk::GtkWebWindow& w) { gtk_window_close(GTK_WINDOW(w.gtk_window())); });
  };
  ASSERT_TRUE(close());
  ASSERT_TRUE(inbox.wait_for("close", [](const Json& j) { return j["asked"] == 1; }));
  EXPECT_TRUE(app.handle().get_window("main"));
  ASSERT_TRUE(close());
  // The second request is not prevented, so it leads on to the destroyed event, and after that the
  // label no longer finds a window.
  ASSERT_TRUE(inbox.wait_for("destroyed"));
  EXPECT_FALSE(app.handle().get_window("main"));
}

TEST(GtkBackendGui, TheMenuBarReportsClicksButNotChangesMadeInCode) {
  Inbox inbox;
  // The check item starts unchecked. The test turns it on in code and then off by a click, so the
  // two kinds of change can be told apart by their results.
  fw::Menu menu{.items = {fw::MenuItem::submenu(
                    "View", {fw::MenuItem::check("full", "Full screen", false), fw::MenuItem::separator(),
                             fw::MenuItem::item("reload", "Reload")})}};
  GuiApp app(options(), make_context("http://127.0.0.1:1"), [&](AppHandle& a) {
    return open(a, {.label = "main",
                    .url = local_page("index.html"),
                    .menu = menu,
                    .on_menu = [&](fw::Window&, std::string_view id) { inbox.push("menu", std::string(id)); }});
  });
  ASSERT_TRUE(app.started()) << app.error();
  auto window = app.handle().get_window("main");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->set_menu_item_checked("full", true));
  ASSERT_TRUE(window->set_menu_item_enabled("reload", false));
  EXPECT_FALSE(window->set_menu_item_checked("reload", true));  // not a check item
  // An id that is not in the menu makes the call fail rather than pass unnoticed.
  EXPECT_FALSE(window->set_menu_item_checked("nope", true));
  // Both flags start as the opposite of what is expected, so the checks below can pass only if the
  // callback has really read the widgets.
  bool checked_after_click = true;
  bool reload_enabled = true;
  ASSERT_TRUE(app.with_gtk("main", [&](fw::gtk::GtkWebWindow& w) {
    ASSERT_NE(w.menu_bar(), nullptr);
    GtkWidget* full = w.menu_bar()->item("full");
    reload_enabled = gtk_widget_get_sensitive(w.menu_bar()->item("reload"));
    // The item was checked in code just before, so activating it flips it from true to false and
    // reports the click.
    gtk_menu_item_activate(GTK_MENU_ITEM(full));  // a click flips it
    checked_after_click = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(full));
  }));
  EXPECT_FALSE(reload_enabled);
  EXPECT_FALSE(checked_after_click);
  window.reset();
  // One entry in all: the click. If set_menu_item_checked had been reported as well, "full" would
  // be here twice.
  EXPECT_EQ(inbox.all("menu"), std::vector<Json>{"full"});
}

TEST(GtkBackendGui, ACallerRegisteredSchemeServesPagesAndAnswersEveryRequest) {
  // The script asks one after the other, so the order of the requests is fixed: the page, "/echo",
  // "/drop", "/report". The report is sent only after the dropped request has got some status, so
  // a request left hanging would show as a report that never comes.
  static constexpr std::string_view kPage = R"(<!doctype html><script>
(async () => {
  const echo = await (await fetch("/echo", {method: "POST", body: "hi"})).text();
  const dropped = (await fetch("/drop")).status;
  await fetch("/report", {method: "POST",
                          body: JSON.stringify({echo, dropped, bridge: typeof window.__FW_IPC__})});
})();
</script>)";
  Inbox inbox;
  auto opts = options();
  opts.schemes.push_back(
      {.name = "tool",
       .handler = [&](const fw::gtk::SchemeRequest& r, fw::gtk::SchemeResponder respond) {
         // The request is recorded before it is answered. The page sends its next request only
         // after an answer, so the list keeps the order in which the page asked.
         inbox.push("request", Json{{"path", r.path}, {"method", r.method}, {"window", r.window_label},
                                    {"origin", r.origin.value_or("")}});
         if (r.path == "/page.html") {
           respond({.mime_type = "text/html", .body = std::string(kPage)});
         } else if (r.path == "/echo") {
           respond({.body = r.body});
         } else if (r.path == "/report") {
           inbox.push("report", Json::parse(r.body));
           respond({.status = 204});
         }
         // "/drop": never answered; the page still gets a reply.
       }});
  GuiApp app(std::move(opts), make_context("http://127.0.0.1:1"), [&](AppHandle& a) {
    return open(a, {.label = "main", .url = "tool://viewer.invalid/page.html"});
  });
  ASSERT_TRUE(app.started()) << app.error();
  auto report = inbox.wait_for("report");
  ASSERT_TRUE(report.has_value());
  // The echo shows that a POST body reaches the handler and returns. The responder for "/drop" is
  // let go unused, which the page sees as status 500. The bridge is an object on this scheme too.
  EXPECT_EQ(*report, (Json{{"echo", "hi"}, {"dropped", 500}, {"bridge", "object"}}));
  auto requests = inbox.all("request");
  // Four entries include "/drop": the handler did see that request and simply did not answer it.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0], (Json{{"path", "/page.html"}, {"method", "GET"}, {"window", "main"}, {"origin", ""}}));
  EXPECT_EQ(requests[1]["path"], "/echo");
  EXPECT_EQ(requests[1]["method"], "POST");
}

TEST(GtkBackendGui, AContentFilterStopsWhatItNamesAndOneThatDoesNotCompileFailsTheStart) {
  static constexpr std::string_view kPage = R"(<!doctype html><script>
(async () => {
  const outcome = (url) => fetch(url).then((r) => r.status, () => "blocked");
  const seen = {blocked: await outcome("/Blocked"), open: await outcome("/open")};
  await fetch("/report", {method: "POST", body: JSON.stringify(seen)});
})();
</script>)";
  const std::string store = (std::filesystem::temp_directory_path() / "orlix-gtk-filter-test").string();
  Inbox inbox;
  auto opts = options();
  // This handler answers every path with the same page, so an address that reaches it gives status
  // 200. Only the filter can make a fetch fail here.
  opts.schemes.push_back({.name = "tool",
                          .handler = [&](const fw::gtk::SchemeRequest& r, fw::gtk::SchemeResponder respond) {
                            inbox.push("request", Json{{"path", r.path}});
                            if (r.path == "/report") inbox.push("report", Json::parse(r.body));
                            respond({.mime_type = "text/html", .body = std::string(kPage)});
                          }});
  // Case-sensitive: "/Blocked" is stopped, "/blocked" would not be. The
  // filter is in the view before its first page asks for anything.
  opts.content_filter = fw::gtk::ContentFilter{
      .rules_json = R"json([{"trigger":{"url-filter":"/Blocked","url-filter-is-case-sensitive":true},)json"
                    R"json("action":{"type":"block"}}])json",
      .store_folder = store};
  GuiApp app(std::move(opts), make_context("http://127.0.0.1:1"), [&](AppHandle& a) {
    WindowOptions first{.label = "main", .url = "tool://viewer.invalid/page.html"};
    first.on_load_finished = [&inbox](fw::Window&, std::string_view url) {
      inbox.push("loaded", Json{{"url", std::string(url)}});
    };
    return open(a, std::move(first));
  });
  ASSERT_TRUE(app.started()) << app.error();
  auto report = inbox.wait_for("report");
  ASSERT_TRUE(report.has_value());
  // The page writes "blocked" when a fetch is rejected and the status number otherwise, so the two
  // addresses yield "blocked" and 200.
  EXPECT_EQ(*report, (Json{{"blocked", "blocked"}, {"open", 200}}));
  // "/Blocked" is missing from the list, so the request was stopped before it got to the scheme's
  // handler and not merely answered with a failure.
  EXPECT_EQ(inbox.all("request"),
            (std::vector<Json>{{{"path", "/page.html"}}, {{"path", "/open"}}, {{"path", "/report"}}}));
  // The page's load ended, and the window was told with its address.
  EXPECT_EQ(inbox.wait_for("loaded"), (Json{{"url", "tool://viewer.invalid/page.html"}}));
  // The first app is stopped before a second one is started in the same process with the same
  // store folder.
  app.stop();

  // The pattern "((" has unclosed groups and is not a valid regular expression. The set-up
  // callback of this app does nothing and reports success, so the failed start can only come from
  // the backend.
  fw::gtk::GtkBackendOptions broken = options();
  broken.content_filter =
      fw::gtk::ContentFilter{.rules_json =
                                 R"json([{"trigger":{"url-filter":"(("},"action":{"type":"block"}}])json",
                             .store_folder = store};
  GuiApp refused(std::move(broken), make_context("http://127.0.0.1:1"),
                 [](AppHandle&) -> base::Result<void> { return {}; });
  EXPECT_FALSE(refused.started());
  EXPECT_EQ(refused.error(), "The content filter did not compile: Invalid or unsupported regular expression.");
  std::filesystem::remove_all(store);
}

TEST(GtkBackendGui, TheEngineVersionIsTheOneRunning) {
  GuiApp app(options(), make_context("http://127.0.0.1:1"), [](AppHandle&) -> base::Result<void> { return {}; });
  ASSERT_TRUE(app.started()) << app.error();
  {
    // Let go of before the stop: the backend is destroyed on the UI thread.
    const auto backend = app.handle().backend_ref().lock();
    ASSERT_TRUE(backend);
    const auto version = backend->engine_version();
    ASSERT_TRUE(version);
    // These two functions report the library loaded at run time, unlike the version macros, which
    // are fixed when the test is built.
    EXPECT_EQ(*version, (fw::EngineVersion{webkit_get_major_version(), webkit_get_minor_version()}));
  }
  app.stop();
}

TEST(GtkBackendGui, DownloadsAndPrintingGoThroughTheCallersHooks) {
  LoopbackServer server;
  // The script prints first and then goes to a file that the server marks as an attachment, so one
  // page sets off both hooks.
  server.add("/start.html", "text/html", R"(<!doctype html><script>
window.print();
location.href = "/data.bin";
</script>)");
  server.add("/data.bin", "application/octet-stream", "payload bytes",
             "Content-Disposition: attachment; filename=\"data.bin\"\r\n");
  // mkdtemp replaces the X characters in place with a unique name, so this must be a writable
  // array and not a pointer to a literal.
  char folder_template[] = "/tmp/orlix-gui-download-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  std::string target = std::string(folder_template) + "/saved.bin";

  Inbox inbox;
  auto opts = options();
  opts.on_print = [&](std::string_view label) {
    inbox.push("print", std::string(label));
    return false;  // no dialog in a test
  };
  opts.on_download = [&](const fw::gtk::DownloadRequest& d) -> std::optional<std::string> {
    inbox.push("download", Json{{"window", d.window_label}, {"url", d.url}});
    // The returned path is where the download is saved. The string is captured by reference and
    // outlives the app, since it is declared before it.
    return target;
  };
  opts.on_download_done = [&](const fw::gtk::DownloadRequest& d, std::optional<std::string> error) {
    inbox.push("done", Json{{"url", d.url}, {"error", error.value_or("")}});
  };
  GuiApp app(std::move(opts), make_context(server.origin()), [&](AppHandle& a) {
    return open(a, {.label = "main", .url = server.origin() + "/start.html"});
  });
  ASSERT_TRUE(app.started()) << app.error();
  auto print = inbox.wait_for("print");
  ASSERT_TRUE(print.has_value());
  EXPECT_EQ(*print, "main");
  auto download = inbox.wait_for("download");
  ASSERT_TRUE(download.has_value());
  EXPECT_EQ(*download, (Json{{"window", "main"}, {"url", server.origin() + "/data.bin"}}));
  // The file is read only after the done hook has run. At the time of the download hook, nothing
  // need have been written yet. An empty error text stands for a download that ended without one.
  auto done = inbox.wait_for("done");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ((*done)["error"], "");
  std::ifstream saved(target, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "payload bytes");
  std::filesystem::remove_all(folder_template);
}

// Each window starts on about:blank and then loads an address where nothing
// listens; every finished load is reported with its count.
TEST(GtkBackendGui, AFailedLoadShowsTheEnginesErrorPageOnlyInAWindowThatKeepsIt) {
  // A loopback server gone again: its port refuses connections.
  std::string gone;
  {
    // The server is started just to obtain a port and is gone at the end of the block, while the
    // address is kept for the navigations below.
    LoopbackServer ended;
    gone = ended.origin() + "/gone.html";
  }
  // The state for one window's signal handler. A plain C callback cannot capture anything, so the
  // inbox, the label and the running count travel through the data pointer.
  struct Trace {
    Inbox* inbox;
    std::string label;
    int finished = 0;
  };
  Inbox inbox;
  GuiApp app(options(), make_context("http://127.0.0.1:1"), [&](AppHandle& a) -> base::Result<void> {
    for (auto [label, error_page, every_frame] :
         {std::tuple{"shown", true, false}, std::tuple{"kept", false, false},
          std::tuple{"kept-every-frame", false, true}}) {
      WindowOptions window_options{.label = label, .url = "about:blank"};
      window_options.builtin_error_page = error_page;
      window_options.navigation_hook_every_frame = every_frame;
      ORLIX_TRY(auto window, a.create_window(std::move(window_options)));
      // The handler is connected during set-up, right after the window is created, so the load of
      // about:blank is counted as number 1.
      ORLIX_TRY_VOID(window->with_native([&inbox, label](fw::NativeWindow& native) {
        // Each Trace is allocated for its own connection and handed to it. GLib calls the second
        // callback when the connection is destroyed, and that is where the Trace is deleted, so
        // the test must not delete it.
        g_signal_connect_data(
            static_cast<fw::gtk::GtkWebWindow&>(native).web_view(), "load-changed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
              auto* trace = static_cast<Trace*>(data);
              if (event == WEBKIT_LOAD_FINISHED)
                trace->inbox->push("finished", Json{{"label", trace->label}, {"n", ++trace->finished}});
            }),
            new Trace{&inbox, label}, +[](gpointer data, GClosure*) { delete static_cast<Trace*>(data); },
            GConnectFlags{});
      }));
    }
    return {};
  });
  ASSERT_TRUE(app.started()) << app.error();
  auto finished = [&](const std::string& label, int n) {
    return inbox.wait_for("finished", [&](const Json& j) { return j["label"] == label && j["n"] == n; });
  };
  std::map<std::string, std::string> text;
  for (const std::string label : {"shown", "kept", "kept-every-frame"}) {
    // Waiting for the first load keeps the counts apart: 1 is about:blank and 2 the failed load.
    // Navigating too early could disturb the first load and shift the numbers.
    ASSERT_TRUE(finished(label, 1)) << label;
    ASSERT_TRUE(app.handle().get_window(label)->navigate(gone));
    ASSERT_TRUE(finished(label, 2)) << label;
    // The error page, where it shows, is a load of its own.
    if (label == "shown") {
      // Only the window that shows the error page gets a third finished load. Without this wait
      // the script below could read the document before the error page is in it.
      ASSERT_TRUE(finished(label, 3));
    }
    // The text of the whole document tells the two outcomes apart: the engine's error page has
    // some, while a window that kept about:blank has none.
    auto seen = run_page_script(app, label, "return document.documentElement.textContent;");
    ASSERT_TRUE(seen) << seen.error().message;
    text[label] = seen->get<std::string>();
  }
  EXPECT_NE(text["shown"], "");
  EXPECT_EQ(text["kept"], "");
  EXPECT_EQ(text["kept-every-frame"], "");
}

TEST(GtkBackendGui, WindowPropertiesReadBackAsSet) {
  GuiApp app(options(), make_context("http://127.0.0.1:1"), [&](AppHandle& a) {
    return open(a, {.label = "main",
                    .url = local_page("index.html"),
                    .title = "First",
                    .inner_size = fw::LogicalSize{640, 480},
                    .visible = false});
  });
  ASSERT_TRUE(app.started()) << app.error();
  auto w = app.handle().get_window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title(), std::string("First"));
  ASSERT_TRUE(w->set_title("Second — ü"));
  // The dash and the umlaut are not ASCII, so reading the same text back shows that the title
  // survives the trip as UTF-8.
  EXPECT_EQ(w->title(), std::string("Second — ü"));
  EXPECT_EQ(w->is_visible(), false);
  auto scale = w->scale_factor();
  ASSERT_TRUE(scale);
  // The window was created with a logical size and is read back in physical pixels, so the
  // expected size is multiplied by the scale: 640 x 480 stays as it is at scale 1 and becomes 1280
  // x 960 at scale 2.
  EXPECT_EQ(w->inner_size(), (fw::PhysicalSize{static_cast<std::uint32_t>(640 * *scale),
                                               static_cast<std::uint32_t>(480 * *scale)}));
  ASSERT_TRUE(w->set_size(fw::PhysicalSize{500, 400}));
  EXPECT_EQ(w->inner_size(), (fw::PhysicalSize{500, 400}));
  ASSERT_TRUE(w->set_always_on_top(true));
  EXPECT_EQ(w->is_always_on_top(), true);
  ASSERT_TRUE(w->set_resizable(false));
  EXPECT_EQ(w->is_resizable(), false);
  // Four bytes for each of 4 x 4 pixels, 64 in all, to match the width and height passed with the
  // data.
  std::vector<std::uint8_t> pixels(4 * 4 * 4, 0x80);
  auto icon = fw::Image::create(fw::ByteData::owned(pixels), 4, 4);
  ASSERT_TRUE(icon);
  ASSERT_TRUE(w->set_icon(*icon));
  ASSERT_TRUE(w->set_user_agent("Changed/2.0"));
  EXPECT_EQ(w->user_agent(), std::string("Changed/2.0"));
  auto monitor = w->current_monitor();
  ASSERT_TRUE(monitor);
  // There are two layers to check: the query itself can fail, and a query that succeeds can still
  // find no monitor. Both must hold before the size is read.
  ASSERT_TRUE(monitor->has_value());
  EXPECT_GT((*monitor)->size.width, 0u);
}

}  // namespace
}  // namespace orlix::testing_gui
