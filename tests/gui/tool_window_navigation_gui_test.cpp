// The viewer window's navigation, new-window, download and error-page
// options on the real engine. Each window is built from the viewer's own
// options with its hooks traced: the gate's answers, the new-window hook's
// calls, every request the private scheme serves, and every load. What
// matters is when the gate is asked: before the request, for sub-frames as
// well, so a refused navigation never reaches the scheme handler.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tool_viewer/tool_viewer_gtk.hpp"
#include "app/tool_viewer/tool_window_options.hpp"
#include "core/tool/tool_protocol.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "tests/gui/gui_app.hpp"
#include "tests/gui/page_script.hpp"
#include "tests/gui/tool_viewer_gui_fixture.hpp"

namespace orlix::testing_gui {
namespace {

constexpr std::string_view kNavigationToolId = "0123456789abcdef0123456789abcdef";
const std::string kLabel(tool::kToolViewerLabel);

const std::string kNavigationToolPage =
    "<!DOCTYPE html><html><head><title>Tool</title></head><body><p>tool</p></body></html>";

// Reports one web view's loads into the inbox.
struct LoadTrace {
  Inbox* inbox;
  std::string label;
  int finished = 0;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  auto* trace = static_cast<LoadTrace*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  Json entry{{"label", trace->label}, {"url", uri != nullptr ? uri : ""}};
  if (event == WEBKIT_LOAD_FINISHED) entry["n"] = ++trace->finished;
  trace->inbox->push(event == WEBKIT_LOAD_COMMITTED ? "committed" : "finished", std::move(entry));
}

// Downloads are seen and cancelled at once: the test proves that a response
// becomes a download, not what is done with it.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  static_cast<Inbox*>(data)->push("download", Json{{"url", uri != nullptr ? uri : ""}});
  webkit_download_cancel(download);
}

// A loopback port nothing listens at.
std::uint16_t closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no loopback socket";
  }
  if (fd >= 0) close(fd);
  return ntohs(address.sin_port);
}

// A click of the primary button at (x, y) of the web view, as the user's
// own: only such a click may ask for a new window.
void click_view(fw::gtk::GtkWebWindow& window, double x, double y) {
  GtkWidget* view = GTK_WIDGET(window.web_view());
  GdkWindow* native = gtk_widget_get_window(view);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(native));
    event->button.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// GTK's toplevel windows, hidden ones included.
std::size_t toplevel_count(GuiApp& app) {
  std::size_t count = 0;
  EXPECT_TRUE(app.with_gtk(kLabel, [&](fw::gtk::GtkWebWindow&) {
    GList* all = gtk_window_list_toplevels();
    count = g_list_length(all);
    g_list_free(all);
  }));
  return count;
}

class ToolWindowNavigationGui : public ToolViewerGuiFixture {
 protected:
  ToolWindowNavigationGui() : ToolViewerGuiFixture(kNavigationToolId) {}

  struct Plan {
    std::string label;
    std::string first_url;
  };

  // The viewer's backend and one traced window per plan. Without `csp` the
  // page comes without its policy, so that only the gate stands in the way
  // of a frame.
  // `origin` and `proxy` replace the viewer's own.
  std::unique_ptr<GuiApp> open(std::vector<Plan> plans, bool csp = true, std::optional<std::string> origin = {},
                               std::optional<std::string> proxy = {}) {
    const tool::ToolProtocolState state{.scheme_form = at_.scheme_form,
                                        .page = std::make_shared<const std::string>(kNavigationToolPage)};
    auto backend = backend_setup(
        [this, state, csp](std::string_view label, std::string_view method, std::string_view uri) {
          inbox_.push("request", Json{{"label", label}, {"method", method}, {"url", uri}});
          auto reply = tool::serve_tool_protocol(state, label, method, uri);
          if (!csp)
            std::erase_if(reply.headers, [](const auto& h) { return h.first == "Content-Security-Policy"; });
          return reply;
        },
        std::move(proxy));
    app::ToolWindowSetup setup;
    setup.title = "Tool \xE2\x80\x94 Orlix tool";
    setup.profile_folder = profile_.path();
    setup.origin = origin.value_or(at_.origin);
    setup.heartbeat = record_;
    fw::gtk::GtkBackendOptions options = app::gtk_viewer_backend_options(backend);
    if (!request_filter_) options.content_filter.reset();
    return std::make_unique<GuiApp>(
        std::move(options), fw::AppContext{},
        [this, setup, plans](fw::AppHandle& app) -> base::Result<void> {
          for (const auto& plan : plans) ORLIX_TRY_VOID(open_traced(app, setup, plan));
          return {};
        },
        app::refuse_tool_commands);
  }

  base::Result<void> open_traced(fw::AppHandle& app, const app::ToolWindowSetup& setup, const Plan& plan) {
    auto options =
        app::tool_window_options(setup, std::make_shared<tool::ToolNavigationGate>(setup.origin), record_);
    options.label = plan.label;
    options.webview_label = plan.label;
    options.url = plan.first_url;
    options.on_navigation = [this, label = plan.label,
                             gate = std::move(options.on_navigation)](std::string_view url) {
      const bool allowed = gate(url);
      const int nth = ++asked_[label + " " + std::string(url)];  // UI thread only
      inbox_.push("nav", Json{{"label", label}, {"url", url}, {"allowed", allowed}, {"nth", nth}});
      return allowed;
    };
    options.on_new_window = [this, label = plan.label,
                             hook = std::move(options.on_new_window)](std::string_view url) {
      inbox_.push("new-window", Json{{"label", label}, {"url", url}});
      return hook(url);
    };
    // On the UI thread, before the first load has had a turn of the loop.
    ORLIX_TRY(auto window, app.create_window(std::move(options)));
    return window->with_native([this, label = plan.label](fw::NativeWindow& native) {
      WebKitWebView* view = static_cast<fw::gtk::GtkWebWindow&>(native).web_view();
      g_signal_connect_data(
          view, "load-changed", G_CALLBACK(on_load_changed), new LoadTrace{&inbox_, label},
          +[](gpointer data, GClosure*) { delete static_cast<LoadTrace*>(data); }, GConnectFlags{});
      if (label == kLabel)
        g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(on_download_started),
                         &inbox_);
    });
  }

  // The gate's answer for `url` in the window `label`, once it was asked
  // (the `nth` time, from 1).
  std::optional<bool> gate_answer(const std::string& label, const std::string& url, int nth = 1) {
    auto entry = inbox_.wait_for("nav", [&](const Json& j) {
      return j["label"] == label && j["url"] == url && j["nth"] == nth;
    });
    if (!entry) return std::nullopt;
    return (*entry)["allowed"].get<bool>();
  }

  bool finished(const std::string& label, const std::string& url) {
    return inbox_.wait_for("finished", [&](const Json& j) { return j["label"] == label && j["url"] == url; })
        .has_value();
  }

  // The first `count` loads finished in `label`, once there are that many.
  std::vector<Json> finishes(const std::string& label, int count) {
    (void)inbox_.wait_for("finished", [&](const Json& j) { return j["label"] == label && j["n"] == count; });
    auto all = of_label("finished", label);
    if (all.size() > static_cast<std::size_t>(count)) all.resize(static_cast<std::size_t>(count));
    return all;
  }

  std::vector<Json> of_label(const std::string& kind, const std::string& label) const {
    std::vector<Json> out;
    for (const auto& j : inbox_.all(kind))
      if (j["label"] == label) out.push_back(j);
    return out;
  }

  std::vector<std::string> gate_log(const std::string& label) const {
    std::vector<std::string> out;
    for (const auto& j : of_label("nav", label))
      out.push_back(j["url"].get<std::string>() + (j["allowed"] == true ? " admitted" : " refused"));
    return out;
  }

  // The viewer window on the tool page, with a mark set in the page's
  // document: a mark still there later proves the document never changed.
  void open_on_page(std::unique_ptr<GuiApp>& app, bool csp = true) {
    app = open({{kLabel, "about:blank"}}, csp);
    ASSERT_TRUE(app->started()) << app->error();
    ASSERT_EQ(gate_answer(kLabel, "about:blank"), true);
    ASSERT_TRUE(finished(kLabel, "about:blank"));
    ASSERT_TRUE(app->handle().get_window(kLabel)->navigate(at_.page));
    ASSERT_TRUE(finished(kLabel, at_.page));
    auto marked = run_page_script(*app, kLabel, "window.mark = 'first'; return location.href;");
    ASSERT_TRUE(marked) << marked.error().message;
    ASSERT_EQ(*marked, at_.page);
  }

  void expect_same_document(GuiApp& app) {
    auto seen = run_page_script(app, kLabel, "return {mark: window.mark || null, href: location.href};");
    ASSERT_TRUE(seen) << seen.error().message;
    EXPECT_EQ(*seen, (Json{{"mark", "first"}, {"href", at_.page}}));
  }

  Inbox inbox_;
  // The request filter stops a script's request for a new window to an
  // address it blocks before the new-window hook is asked; a test of the
  // hook itself goes without it.
  bool request_filter_ = true;
  std::map<std::string, int> asked_;  // how often the gate was asked for each window and address
};

TEST_F(ToolWindowNavigationGui, AfterThePageEveryNavigationOfAnyFrameIsRefusedBeforeItsRequest) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  std::unique_ptr<GuiApp> app;
  open_on_page(app, /*csp=*/false);
  if (HasFatalFailure()) return;

  // A reload of the page.
  ASSERT_TRUE(run_page_script(*app, kLabel, "location.reload(); return true;"));
  ASSERT_EQ(gate_answer(kLabel, at_.page, 2), false);
  // An iframe of the page itself, and a frame sent somewhere by script.
  ASSERT_TRUE(run_page_script(*app, kLabel, R"(
    const framed = document.createElement('iframe');
    framed.src = location.href;
    document.body.append(framed);
    return true;)"));
  ASSERT_EQ(gate_answer(kLabel, at_.page, 3), false);
  ASSERT_TRUE(run_page_script(*app, kLabel, R"(
    const empty = document.createElement('iframe');
    document.body.append(empty);
    empty.contentWindow.location.href = location.href + '?frame';
    return true;)"));
  ASSERT_EQ(gate_answer(kLabel, at_.page + "?frame"), false);

  expect_same_document(*app);
  EXPECT_EQ(inbox_.all("request").size(), 1u);  // the page, once
  // The empty frame's own about:blank is refused as well.
  EXPECT_EQ(gate_log(kLabel), (std::vector<std::string>{"about:blank admitted", at_.page + " admitted",
                                                        at_.page + " refused", at_.page + " refused",
                                                        "about:blank refused", at_.page + "?frame refused"}));
  app->stop();
}

TEST_F(ToolWindowNavigationGui, ThePageAsTheFirstNavigationIsAdmittedAndAboutBlankAfterItIsNot) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  auto app = open({{kLabel, at_.page}});
  ASSERT_TRUE(app->started()) << app->error();
  ASSERT_TRUE(finished(kLabel, at_.page));
  ASSERT_TRUE(run_page_script(*app, kLabel,
                              "window.mark = 'first'; location.href = 'about:blank'; return true;"));
  ASSERT_EQ(gate_answer(kLabel, "about:blank"), false);
  expect_same_document(*app);
  EXPECT_EQ(gate_log(kLabel), (std::vector<std::string>{at_.page + " admitted", "about:blank refused"}));
  EXPECT_EQ(inbox_.all("request").size(), 1u);
  app->stop();
}

// Each case is a window of its own, started on about:blank; its later
// navigations are made one at a time, each once the previous one was
// decided. A window not labelled as the viewer gets 403 for the page,
// but the request still shows that the gate let it through.
TEST_F(ToolWindowNavigationGui, TheGateDecidesRealNavigationsAndAFirstWrongOneUsesUpThePageSlot) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  struct Step {
    std::string url;
    bool admitted;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::size_t requests;
  };
  const std::string page = at_.page;
  const std::vector<Case> cases = {
      {"second-blank", {{"about:blank", false}, {page, true}}, 1},
      {"query", {{page + "?x=1", false}, {page, false}}, 0},
      {"fragment", {{page + "#top", false}, {page, false}}, 0},
      {"trailing-slash", {{page + "/", false}, {page, false}}, 0},
      {"other-first", {{at_.origin + "/other.html", false}, {page, false}}, 0},
  };
  std::vector<Plan> plans;
  for (const auto& c : cases) plans.push_back({c.name, "about:blank"});
  auto app = open(plans);
  ASSERT_TRUE(app->started()) << app->error();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(gate_answer(c.name, "about:blank"), true);
    std::vector<std::string> want{"about:blank admitted"};
    std::map<std::string, int> asked{{"about:blank", 1}};
    for (const auto& step : c.steps) {
      ASSERT_TRUE(app->handle().get_window(c.name)->navigate(step.url));
      ASSERT_EQ(gate_answer(c.name, step.url, ++asked[step.url]), step.admitted) << step.url;
      want.push_back(step.url + (step.admitted ? " admitted" : " refused"));
    }
    if (c.requests > 0) {
      ASSERT_TRUE(finished(c.name, page));
    }
    EXPECT_EQ(gate_log(c.name), want);
    EXPECT_EQ(of_label("request", c.name).size(), c.requests);
  }
  app->stop();
}

TEST_F(ToolWindowNavigationGui, NewWindowsAreRefusedWithoutTheGateAndThePageRunsOn) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  request_filter_ = false;
  std::unique_ptr<GuiApp> app;
  open_on_page(app);
  if (HasFatalFailure()) return;
  const std::size_t toplevels_before = toplevel_count(*app);

  // Each asks by a real click on an element that covers the page.
  const std::string linked = at_.page + "?linked";
  const std::string opened = at_.page + "?opened";
  const std::string cover = "position: fixed; inset: 0; display: block; z-index: 9;";
  auto cover_with = [&](const std::string& script) {
    auto placed = run_page_script(*app, kLabel, script);
    ASSERT_TRUE(placed) << placed.error().message;
    ASSERT_TRUE(app->with_gtk(kLabel, [](fw::gtk::GtkWebWindow& window) { click_view(window, 100, 100); }));
  };
  cover_with(R"(
    const link = document.createElement('a');
    link.href = ')" +
             linked + R"(';
    link.target = '_blank';
    link.style = ')" +
             cover + R"(';
    document.body.append(link);
    return true;)");
  ASSERT_TRUE(inbox_.wait_for("new-window", [&](const Json& j) { return j["url"] == linked; }));
  // window.open is locked down; document.open with three arguments is the
  // same request by another road.
  cover_with(R"(
    document.querySelector('a').remove();
    const button = document.createElement('button');
    button.style = ')" +
             cover + R"(';
    button.onclick = () => { window.opened = String(document.open(')" +
             opened + R"(', '_blank', '')); };
    document.body.append(button);
    return true;)");
  ASSERT_TRUE(inbox_.wait_for("new-window", [&](const Json& j) { return j["url"] == opened; }));
  auto answer = run_page_script(*app, kLabel, "return window.opened;");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, "null");  // no window

  expect_same_document(*app);
  EXPECT_EQ(toplevel_count(*app), toplevels_before);
  EXPECT_EQ(gate_log(kLabel), (std::vector<std::string>{"about:blank admitted", at_.page + " admitted"}));
  EXPECT_EQ(inbox_.all("request").size(), 1u);
  app->stop();
}

TEST_F(ToolWindowNavigationGui, ABlobOfTheToolOriginIsAlwaysDownloadedAndAForeignOneIsRefused) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  std::unique_ptr<GuiApp> app;
  open_on_page(app);
  if (HasFatalFailure()) return;

  auto saved = run_page_script(*app, kLabel, R"(
    const url = URL.createObjectURL(new Blob(['%PDF-1.4 output'], {type: 'application/pdf'}));
    const link = document.createElement('a');
    link.href = url;
    link.download = 'output.pdf';
    document.body.append(link);
    link.click();
    return url;)");
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string own_prefix = "blob:" + at_.origin + "/";
  ASSERT_TRUE(saved->get<std::string>().starts_with(own_prefix)) << *saved;
  ASSERT_TRUE(inbox_.wait_for("download", [&](const Json& j) { return j["url"] == *saved; }));

  // An own blob the page tries to show instead: downloaded all the same.
  auto shown = run_page_script(*app, kLabel, R"(
    const url = URL.createObjectURL(new Blob(['<p id="shown">shown</p>'], {type: 'text/html'}));
    location.href = url;
    return url;)");
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(inbox_.wait_for("download", [&](const Json& j) { return j["url"] == *shown; }));

  // A blob address of another origin (the engine drops the click unasked),
  // then one of the page's own: once the second is a download, the first
  // had its turn.
  const std::string foreign = "blob:https://example.com/6f1c2b3a-0000-4000-8000-000000000000";
  auto last = run_page_script(*app, kLabel, R"(
    const save = (href) => {
      const link = document.createElement('a');
      link.href = href;
      link.download = 'output.pdf';
      document.body.append(link);
      link.click();
    };
    save(')" + foreign + R"(');
    const url = URL.createObjectURL(new Blob(['%PDF-1.4 again'], {type: 'application/pdf'}));
    save(url);
    return url;)");
  ASSERT_TRUE(last) << last.error().message;
  ASSERT_TRUE(inbox_.wait_for("download", [&](const Json& j) { return j["url"] == *last; }));

  expect_same_document(*app);
  EXPECT_EQ(inbox_.all("download").size(), 3u);
  // Own blobs never reached the gate; the foreign one, if the engine let
  // it through at all, was refused there.
  auto log = gate_log(kLabel);
  std::erase(log, foreign + " refused");
  EXPECT_EQ(log, (std::vector<std::string>{"about:blank admitted", at_.page + " admitted"}));
  app->stop();
}

TEST_F(ToolWindowNavigationGui, ALoadThatFailsLeavesTheBlankDocumentAndNeverTheEnginesErrorPage) {
  ASSERT_TRUE(responder_) << responder_.error().message;
  // A page the engine fetches through a proxy nobody listens at: its load
  // fails before any response.
  const std::string origin = "http://tool.invalid";
  const std::string page = origin + "/tool.html";
  auto app = open({{kLabel, "about:blank"}}, true, origin, "http://127.0.0.1:" + std::to_string(closed_port()));
  ASSERT_TRUE(app->started()) << app->error();
  ASSERT_TRUE(finished(kLabel, "about:blank"));
  ASSERT_TRUE(app->handle().get_window(kLabel)->navigate(page));
  ASSERT_EQ(gate_answer(kLabel, page), true);
  // The failed load finishes. The engine's error page would now be the
  // document's text ("Could not connect to proxy server ...").
  auto loads = finishes(kLabel, 2);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1]["url"], "about:blank");
  auto seen =
      run_page_script(*app, kLabel, "return {href: location.href, text: document.documentElement.textContent};");
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ(*seen, (Json{{"href", "about:blank"}, {"text", ""}}));
  for (const auto& committed : inbox_.all("committed")) EXPECT_NE(committed["url"], page);
  app->stop();
}

}  // namespace
}  // namespace orlix::testing_gui
