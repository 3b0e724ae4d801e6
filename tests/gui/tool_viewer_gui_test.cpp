// The tool viewer's window on the real engine: the page comes from the
// private scheme into a window that keeps its title, has no bridge, and
// runs the lock-down script before the page's own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/tool_viewer/tool_viewer_gtk.hpp"
#include "app/tool_viewer/tool_window.hpp"
#include "core/tool/awake_clock.hpp"
#include "core/tool/deny_all_responder.hpp"
#include "core/tool/lease_table.hpp"
#include "core/tool/page_hold.hpp"
#include "core/tool/testing/recording_terminator.hpp"
#include "core/tool/tool_menu.hpp"
#include "core/tool/tool_protocol.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "testing/temp_folder.hpp"
#include "tests/gui/gui_app.hpp"
#include "tests/gui/page_script.hpp"
#include "tests/gui/tool_viewer_gui_fixture.hpp"
#include "tests/gui/tool_window_setup.hpp"

namespace orlix::testing_gui {
namespace {

constexpr std::string_view kWindowToolId = "00112233445566778899aabbccddeeff";
// The escaped bytes are the UTF-8 form of an em dash. GTK titles are UTF-8 too, so the title read
// back can be compared byte for byte.
constexpr std::string_view kTitle = "Beam check \xE2\x80\x94 Orlix tool";

// The script leaves two traces: `data-ran` proves that the page's own code ran, and the changed
// document title gives the window a title it must not take over.
const std::string kWindowToolPage =
    "<!DOCTYPE html><html><head><title>Page title</title></head><body><p id=\"hello\">hello</p>"
    "<script>document.title = 'Changed by the page'; document.body.dataset.ran = 'yes';</script></body></html>";

class ToolViewerWindowGui : public ToolViewerGuiFixture {
 protected:
  // The base derives the scheme, origin and page address in `at_` from this id, so the served page
  // and the address the scripts check agree.
  ToolViewerWindowGui() : ToolViewerGuiFixture(kWindowToolId) {}

  // With a hold, the scheme's answers wait in it and `harden` runs once the
  // engine has asked for the page.
  std::unique_ptr<GuiApp> open(std::shared_ptr<tool::ToolPageHold> hold = nullptr,
                               decltype(app::ToolWindowSetup::harden) harden = {}) {
    // The serve callback takes its own copy of this state, because it still runs on the UI thread
    // after open() has returned. The copies share one page string.
    const tool::ToolProtocolState state{.scheme_form = at_.scheme_form,
                                        .page = std::make_shared<const std::string>(kWindowToolPage)};
    auto backend = backend_setup([state](std::string_view label, std::string_view method, std::string_view uri) {
      return tool::serve_tool_protocol(state, label, method, uri);
    });
    // The backend and the window setup must get the same hold: one keeps the scheme's answer in
    // it, the other releases it. With the default null, neither has one.
    backend.page_hold = hold;
    app::ToolWindowSetup setup =
        test_tool_window_setup(std::string(kTitle), profile_.path(), at_, record_, starts_);
    setup.page_hold = hold;
    setup.harden = std::move(harden);
    // Window events go to the recording terminator, so a close request or a menu choice shows up
    // as an exit code in `end_` while the test process lives on.
    return std::make_unique<GuiApp>(
        app::gtk_viewer_backend_options(backend), fw::AppContext{},
        [setup](fw::AppHandle& app) { return app::build_tool_window(app, setup); }, app::refuse_tool_commands,
        [this](fw::AppHandle&, fw::Window& window, fw::WindowEvent& event) {
          app::on_tool_window_event(end_, window, event);
        });
  }

  // The page's own answer once the tool page is the document (the first
  // runs may still meet about:blank).
  base::Result<Json> on_page(GuiApp& app, std::string_view body) {
    // A script sent while the engine swaps documents may never answer: wait
    // for the page's load first.
    if (!page_loaded(app)) return base::fail("the tool page never finished loading");
    // The guard runs in whatever document is current. On about:blank it answers {blank: true} and
    // the body never runs, so a body with side effects acts on the tool page only.
    const std::string script =
        "if (location.href !== '" + at_.page + "') return {blank: true};\n" + std::string(body);
    for (int attempt = 0; attempt < 200; ++attempt) {
      // Little time each: a script sent to about:blank is lost when the
      // page replaces it.
      auto value = run_page_script(app, std::string(tool::kToolViewerLabel), script, std::chrono::seconds(2));
      // A blank answer means try again, so a body must not return an object with a `blank` key of
      // its own. Other values pass, `true` included. Failed runs are swallowed for attempts 0 to
      // 150; from attempt 151 on, the error itself is returned.
      if (value && !(value->is_object() && value->contains("blank"))) return value;
      if (!value && attempt > 150) return value;
    }
    return base::fail("the tool page never became the document");
  }

  // Looks at the load state and, if the page is not there yet, connects the signal in the same
  // UI-thread call, so the load cannot finish unnoticed between the two. Both ways push the
  // address into `loads_`, where the test thread waits for it.
  bool page_loaded(GuiApp& app) {
    auto watched = app.with_gtk(tool::kToolViewerLabel, [this](fw::gtk::GtkWebWindow& window) {
      WebKitWebView* view = window.web_view();
      const char* uri = webkit_web_view_get_uri(view);
      // The null test comes first because a view without a document has no URI, and comparing a
      // null pointer with a string is undefined. Matching the address alone is not enough, as the
      // URI can be set while the load still runs.
      if (uri != nullptr && uri == at_.page && !webkit_web_view_is_loading(view)) {
        loads_.push("loaded", Json(uri));
        return;
      }
      // The handler stays connected after this call returns and holds only a raw pointer to the
      // inbox. The lambda captures nothing, so the plus sign can turn it into the plain function
      // pointer that G_CALLBACK casts.
      g_signal_connect(view, "load-changed",
                       G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer inbox) {
                         const char* now = webkit_web_view_get_uri(v);
                         // about:blank can finish here too. Its address is pushed like any other,
                         // and the wait below skips whatever is not the tool page.
                         if (event == WEBKIT_LOAD_FINISHED && now != nullptr)
                           static_cast<Inbox*>(inbox)->push("loaded", Json(now));
                       }),
                       &loads_);
    });
    return watched && loads_.wait_for("loaded", [this](const Json& j) { return j == at_.page; }).has_value();
  }

  Inbox loads_;  // outlives every app of a test
  // Handed to the window setup by open(). Its size tells a test whether the heartbeat has been
  // started.
  std::vector<tool::ToolReceiver<tool::StartSignal>> starts_;
};

TEST_F(ToolViewerWindowGui, ThePageRunsFromThePrivateSchemeInALockedWindowThatKeepsItsTitle) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  auto app = open();
  ASSERT_TRUE(app->started()) << app->error();

  auto seen = on_page(*app,
                      "return {ran: document.body.dataset.ran, origin: window.origin, secure: isSecureContext,"
                      " bridge: typeof window.__FW_IPC__, title: document.title, history: history.length};");
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ((*seen)["ran"], "yes");
  EXPECT_EQ((*seen)["origin"], at_.origin);
  EXPECT_EQ((*seen)["secure"], true);
  EXPECT_EQ((*seen)["bridge"], "undefined");
  EXPECT_EQ((*seen)["title"], "Changed by the page");
  // The page is the window's first and only document: nothing to go back to.
  EXPECT_EQ((*seen)["history"], 1);

  // Read after on_page() has seen the page's changed document title, so a window that followed the
  // page would already show the wrong one.
  std::string window_title;
  ASSERT_TRUE(app->with_gtk(tool::kToolViewerLabel, [&](fw::gtk::GtkWebWindow& window) {
    window_title = gtk_window_get_title(GTK_WINDOW(window.gtk_window()));
  }));
  EXPECT_EQ(window_title, kTitle);
  // A failed engine would have recorded browser_failed here.
  EXPECT_TRUE(end_.codes().empty());
  app->stop();
}

// The engine asks for the page while the viewer hardens its web view; the
// real scheme handler keeps the answer until the hardening has answered.
// Meanwhile no load commits (the first byte of an answer would commit it)
// and no heartbeat starts; once the hardening answers, the page loads and
// runs.
TEST_F(ToolViewerWindowGui, NoByteOfThePageReachesTheEngineBeforeTheHardeningHasAnswered) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  // Shared by this test, the scheme handler and the window setup, so the test can ask for its
  // state while the answer waits.
  auto hold = std::make_shared<tool::ToolPageHold>();
  // UI thread only: set by the hardening, taken by the release below.
  auto answer = std::make_shared<app::ToolWindowSetup::HardenDone>();
  // Declared before `app` because locals are destroyed in reverse order: the signal handler keeps
  // a raw pointer to this inbox for as long as the web view can emit.
  Inbox seen;
  auto app =
      open(hold, [answer, &seen](fw::AppHandle&, fw::Window& window, app::ToolWindowSetup::HardenDone done) {
        *answer = std::move(done);
        (void)window.with_native([&seen](fw::NativeWindow& native) {
          g_signal_connect(static_cast<fw::gtk::GtkWebWindow&>(native).web_view(), "load-changed",
                           G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer inbox) {
                             if (event == WEBKIT_LOAD_COMMITTED)
                               static_cast<Inbox*>(inbox)->push("committed", Json(true));
                           }),
                           &seen);
        });
        // Pushed last, so once the test thread sees it, the answer callback is stored and the
        // commit watcher is connected. A commit cannot slip past before the wait below begins.
        seen.push("hardening", Json(true));
      });
  ASSERT_TRUE(app->started()) << app->error();
  ASSERT_TRUE(seen.wait_for("hardening")) << "the engine never asked for the page";

  // An answer on this private scheme commits within milliseconds; two
  // seconds without a commit show it is held, not slow.
  EXPECT_FALSE(seen.wait_for("committed", nullptr, std::chrono::seconds(2)))
      << "the page was answered before the hardening";
  EXPECT_FALSE(hold->released());
  EXPECT_TRUE(starts_.empty());
  bool loading = false;
  // A load that had failed would not commit either. That it is still loading tells a held answer
  // from a lost one.
  ASSERT_TRUE(app->with_gtk(tool::kToolViewerLabel, [&loading](fw::gtk::GtkWebWindow& window) {
    loading = webkit_web_view_is_loading(window.web_view());
  }));
  EXPECT_TRUE(loading) << "the page's load ended without its answer";

  // The stored callback is called on the UI thread, where the hardening received it. The empty
  // result means success.
  ASSERT_TRUE(app->handle().run_on_ui_and_wait([answer] { (*answer)(base::Result<void>{}); }));
  EXPECT_TRUE(seen.wait_for("committed"));
  auto ran = on_page(*app, "return {ran: document.body.dataset.ran};");
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ((*ran)["ran"], "yes");
  EXPECT_TRUE(hold->released());
  // Empty while the page was held and exactly one now: the heartbeat started after the hardening's
  // answer, and only once.
  EXPECT_EQ(starts_.size(), 1u);
  EXPECT_TRUE(end_.codes().empty());
  app->stop();
}

TEST_F(ToolViewerWindowGui, TheLockDownHoldsAgainstThePageAndPrintingFromThePageOnlyShowsOneNotice) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  auto app = open();
  ASSERT_TRUE(app->started()) << app->error();

  // `refused` returns the name of a thrown error, or 'allowed'. Assigning to a read-only property
  // is ignored in sloppy code and throws in strict code, so the attempt to replace print is
  // wrapped to survive both. The two print calls that follow must leave one notice between them.
  auto locked = on_page(*app, R"(
    const refused = (f) => { try { f(); return 'allowed'; } catch (e) { return e.name; } };
    const print = Object.getOwnPropertyDescriptor(window, 'print');
    try { window.print = () => 'replaced'; } catch (ignored) {}
    window.print();
    window.print();
    return {
      printWritable: print.writable, printConfigurable: print.configurable,
      notices: document.querySelectorAll('#orlix-native-print-notice').length,
      firstIsNotice: document.body.firstChild.id, role: document.body.firstChild.getAttribute('role'),
      open: refused(() => window.open('https://example.com/')),
      peer: refused(() => new RTCPeerConnection()),
      fullscreen: refused(() => document.body.requestFullscreen()),
      clipboard: typeof navigator.clipboard, geolocation: typeof navigator.geolocation,
      serviceWorker: typeof navigator.serviceWorker,
    };)");
  ASSERT_TRUE(locked) << locked.error().message;
  EXPECT_EQ((*locked)["printWritable"], false);
  EXPECT_EQ((*locked)["printConfigurable"], false);
  EXPECT_EQ((*locked)["notices"], 1);
  EXPECT_EQ((*locked)["firstIsNotice"], "orlix-native-print-notice");
  EXPECT_EQ((*locked)["role"], "status");
  // `refused` sees only errors thrown during the call. The standard requestFullscreen reports
  // failure through a promise, which would count as 'allowed', so these names also show that the
  // refusal is immediate.
  EXPECT_EQ((*locked)["open"], "NotAllowedError");
  EXPECT_EQ((*locked)["peer"], "NotAllowedError");
  EXPECT_EQ((*locked)["fullscreen"], "NotAllowedError");
  // Engines hide clipboard and serviceWorker from insecure pages. The first test finds this page's
  // context secure, so that cannot be why they are absent.
  EXPECT_EQ((*locked)["clipboard"], "undefined");
  EXPECT_EQ((*locked)["geolocation"], "undefined");
  EXPECT_EQ((*locked)["serviceWorker"], "undefined");
  app->stop();
}

TEST_F(ToolViewerWindowGui, TheCloseButtonEndsTheWholeJobWithZeroAndTheWindowStays) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  auto app = open();
  ASSERT_TRUE(app->started()) << app->error();
  // GDK_DELETE is what a window manager's close button produces. Left unhandled, GTK would destroy
  // the window.
  ASSERT_TRUE(app->with_gtk(tool::kToolViewerLabel, [](fw::gtk::GtkWebWindow& window) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference to the event's window, so the event needs one of its own;
    // without it the viewer's GdkWindow would lose a reference it still relies on.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window.gtk_window())));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }));
  EXPECT_EQ(end_.wait_for_end(), tool::ToolExit::stopped);
  // The terminator only records, so the window can be looked up after the job's end. Finding it
  // shows that GTK's default destroy was held back.
  EXPECT_TRUE(app->handle().get_window(tool::kToolViewerLabel));
  app->stop();
}

TEST_F(ToolViewerWindowGui, EscapeChoosesStopAndCloseToolWhichEndsTheJobWithZero) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  auto app = open();
  ASSERT_TRUE(app->started()) << app->error();
  // Waits for the loaded tool page before the key is sent; the value itself does not matter.
  ASSERT_TRUE(on_page(*app, "return true;"));
  ASSERT_TRUE(app->with_gtk(tool::kToolViewerLabel, [](fw::gtk::GtkWebWindow& window) {
    GdkWindow* native = gtk_widget_get_window(window.gtk_window());
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(native));
    event->key.keyval = GDK_KEY_Escape;
    event->key.state = 0;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // GTK can match keys by hardware keycode as well as by keyval, so the event carries the code
    // this display's keymap gives Escape. Without an entry it stays as gdk_event_new left it.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(native)),
                                          GDK_KEY_Escape, &keys, &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    // GTK expects input events to name their device, and a synthetic one has none until it is set.
    gdk_event_set_device(event,
                         gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(native))));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }));
  EXPECT_EQ(end_.wait_for_end(), tool::ToolExit::stopped);
  app->stop();
}

// Watches for GTK's print dialog while the menu's print runs it (in a loop
// of its own, on the UI thread): notes who owns it, then cancels it so the
// print returns.
struct PrintDialogWatch {
  Inbox* inbox;
  GtkWidget* viewer;
};

// An emission hook sees the signal for every widget, with the emitting instance as the first
// parameter. Returning TRUE keeps the hook installed; FALSE would remove it after the first
// unrelated widget.
gboolean on_widget_mapped(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
  auto* watch = static_cast<PrintDialogWatch*>(data);
  GObject* widget = G_OBJECT(g_value_get_object(&params[0]));
  if (std::string_view(G_OBJECT_TYPE_NAME(widget)) != "GtkPrintUnixDialog") return TRUE;
  GtkWindow* dialog = GTK_WINDOW(widget);
  watch->inbox->push("print-dialog",
                     Json{{"owned", gtk_window_get_transient_for(dialog) == GTK_WINDOW(watch->viewer)},
                          {"modal", gtk_window_get_modal(dialog) != FALSE}});
  // The answer waits for an idle turn of the dialog's own loop, because the dialog is still being
  // mapped here. The extra reference keeps it alive until then and is dropped after the response.
  g_idle_add(
      +[](gpointer held) -> gboolean {
        gtk_dialog_response(GTK_DIALOG(held), GTK_RESPONSE_CANCEL);
        g_object_unref(held);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget));
  return TRUE;
}

TEST_F(ToolViewerWindowGui, PrintFromTheMenuSetsThePrintDeadlineAndOpensGtksPrintDialogOwnedByTheViewer) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  auto app = open();
  ASSERT_TRUE(app->started()) << app->error();
  ASSERT_TRUE(on_page(*app, "return true;"));
  clock_.set(5'000'000);
  // A value the print cannot produce by itself, so the later check proves that the cell was
  // written.
  record_->print->store(42);

  Inbox seen;
  std::uint64_t deadline_while_open = 0;
  ASSERT_TRUE(app->with_gtk(tool::kToolViewerLabel, [&](fw::gtk::GtkWebWindow& window) {
    // The hook gets a pointer to this local, so it must be removed before the lambda returns.
    PrintDialogWatch watch{&seen, window.gtk_window()};
    const guint map_signal = g_signal_lookup("map", GTK_TYPE_WIDGET);
    const gulong hook = g_signal_add_emission_hook(map_signal, 0, on_widget_mapped, &watch, nullptr);
    // Returns once the dialog is gone.
    gtk_menu_item_activate(GTK_MENU_ITEM(window.menu_bar()->item(tool::kToolPrintItem)));
    g_signal_remove_emission_hook(map_signal, hook);
    // Read after the cancelled print has returned, still within the same UI call: cancelling
    // leaves the deadline in place.
    deadline_while_open = record_->print->load();
  }));
  auto dialog = seen.all("print-dialog");
  ASSERT_EQ(dialog.size(), 1u);
  EXPECT_EQ(dialog[0], (Json{{"owned", true}, {"modal", true}}));
  // With the clock at 5,000,000 ms, a print allowance of 120,000 ms gives 5,120,000.
  EXPECT_EQ(deadline_while_open, 5'000'000u + 120'000u);
  EXPECT_TRUE(end_.codes().empty());
  app->stop();
}

}  // namespace
}  // namespace orlix::testing_gui
