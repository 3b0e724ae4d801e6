// The Settings window's opening, from the window seam's
// open_settings_window(app) to the page's census request
// ("shell://send-census-request") reaching the shell: the values gathered on
// the blocking pool, the window built on the UI thread, the page served from
// the program's table, its event script's listeners registered through the
// framework's bridge, then the request. The page sends it last, once every
// listener is in place, so its arrival is the moment the window is ready.
//
//   floor: a bare WebKitWebView in a plain GtkWindow (no framework) loading
//     the same address (the same page bytes from the program's table on the
//     same scheme and host, the same query) until the same request. With no
//     framework the page has no bridge, and its script then skips every emit,
//     so the floor injects the least stand-in that lets it report: an
//     `__FW_IPC__` whose listen() settles at once and whose emit() posts the
//     event's name to a WebKit script message handler. The page runs the very
//     code it runs in the program down to the same emit. Load-finished would
//     not mark that point: it follows the document's subresources, while in
//     the program the request waits for the listeners' registrations, which
//     end before or after it as the bridge answers.
//
// Both run in this one process on the program's GTK thread (the program
// otherwise idle on its main window), the table's rows in turn, after one
// untimed run of each (the first opening pays for what every later one finds
// warm). Each arrival is stamped on the GTK thread where it lands.
//
// Needs a display (run under xvfb-run).
//   orlix_settings_window_bench                  Google Benchmark rows, then the table
//   orlix_settings_window_bench --table_only     only the side-by-side table
//   --runs=N                                     runs per row of the table (default 9)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/pages/program_pages.hpp"
#include "app/shell/shell_listeners.hpp"
#include "app/shell/window_events.hpp"
#include "app/windows/settings_window.hpp"
#include "bench/bench_table.hpp"
#include "testing/net/loopback_server.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace {

namespace fw = orlix::fw;
namespace app = orlix::app;
using orlix::testing_gui::Inbox;
using orlix::testing_gui::Json;
using orlix::testing_gui::ProgramRun;
using Clock = std::chrono::steady_clock;

constexpr auto kArrivalLimit = std::chrono::seconds(30);
constexpr std::string_view kFloorHandler = "floor";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "orlix_settings_window_bench: %s\n", what.c_str());
  std::exit(1);
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Waits for the arrival after `seen` earlier ones of `kind` and returns the
// milliseconds from `start` to it.
double ms_until_arrival(Inbox& arrivals, const std::string& kind, std::size_t seen, std::int64_t start) {
  auto all = arrivals.wait_for_count(kind, seen + 1, kArrivalLimit);
  if (all.size() <= seen) die("no census request from the " + kind + " within 30 s");
  return static_cast<double>(all[seen].get<std::int64_t>() - start) / 1e6;
}

// The bare web view's side: its own web context serving the program's
// pages on the program's scheme and host, registered as the framework
// registers its local pages (secure, CORS-enabled), so the page loads under
// the same origin rules.
class BareView {
 public:
  // UI thread.
  explicit BareView(Inbox& arrivals) : arrivals_(arrivals) {
    auto pages = app::program_pages();
    if (!pages) die(pages.error().message);
    pages_ = std::move(*pages);
    context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(
        context_, "app",
        +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<BareView*>(data)->serve(request); },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  }
  BareView(const BareView&) = delete;
  BareView& operator=(const BareView&) = delete;

  // UI thread: a window of the Settings window's size showing `url`.
  void open(const std::string& url) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string stand_in =
        "window.__FW_IPC__ = {"
        "  emit(event) { window.webkit.messageHandlers." +
        std::string(kFloorHandler) +
        ".postMessage(event); return Promise.resolve(); },"
        "  listen() { return Promise.resolve(0); },"
        "};";
    WebKitUserScript* script =
        webkit_user_script_new(stand_in.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, std::string(kFloorHandler).c_str());
    g_signal_connect(content, ("script-message-received::" + std::string(kFloorHandler)).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                       char* event = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                       if (event != nullptr && std::string_view(event) == app::kSendCensusRequestEvent)
                         static_cast<BareView*>(data)->arrivals_.push("floor", Json(now_ns()));
                       g_free(event);
                     }),
                     this);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(app::kSettingsWidth),
                                static_cast<int>(app::kSettingsHeight));
    gtk_container_add(GTK_CONTAINER(window_), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window_);
  }

  // UI thread.
  void close() {
    if (window_ != nullptr) gtk_widget_destroy(window_);
    window_ = nullptr;
  }

 private:
  void serve(WebKitURISchemeRequest* request) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    auto hit = pages_.serve(path);
    if (!hit) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The table outlives every view, so its bytes are lent, not copied.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(hit->bytes.data(), static_cast<gssize>(hit->bytes.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(hit->bytes.size()),
                                     hit->mime_type.c_str());
    g_object_unref(stream);
  }

  Inbox& arrivals_;
  fw::EmbeddedPages pages_;
  WebKitWebContext* context_ = nullptr;  // kept for the process's life: WebKit holds the scheme's data
  GtkWidget* window_ = nullptr;
};

// The program in-process with the seams it has in this build, idle on its
// main window, plus the bare view on the same GTK thread.
class Bench {
 public:
  Bench() {
    server_.add("/workspace", "text/html", "<!doctype html><title>Workspace</title><p>ok</p>");
    program_.emplace(orlix::testing_gui::ProgramRunOptions{
        .origin = server_.origin(),
        .seams = seams_,
        .on_started =
            [this](fw::AppHandle& running) {
              (void)running.listen(app::kSendCensusRequestEvent,
                                   [this](const fw::Event&) { arrivals_.push("program", Json(now_ns())); });
            },
        .resource_folder = std::string(ORLIX_PROGRAM_RESOURCES)});
    if (!program_->started()) die(program_->error());
    const std::string workspace = server_.origin() + "/workspace";
    if (!program_->inbox.wait_for("committed",
                                  [&](const Json& j) { return j["label"] == "main" && j["url"] == workspace; }))
      die("the main window never showed its page");
    auto made = handle().run_on_ui_and_wait([this] { bare_ = std::make_unique<BareView>(arrivals_); });
    if (!made) die(made.error().message);
    (void)open_settings();  // untimed: the first opening warms what every later one finds warm
    (void)open_bare();
  }
  ~Bench() {
    (void)handle().run_on_ui_and_wait([this] { bare_.reset(); });
    (void)program_->stop(0);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // The seam's call until the page's census request, then the window closed.
  double open_settings() {
    const std::size_t seen = arrivals_.all("program").size();
    const std::int64_t start = now_ns();
    seams_.windows->open_settings_window(handle());
    const double ms = ms_until_arrival(arrivals_, "program", seen, start);
    if (!settings_url_) {
      auto created = program_->inbox.wait_for("window-created", [](const Json& j) {
        return j["label"] == std::string(app::kSettingsWindowLabel);
      });
      if (!created) die("the Settings window was never created");
      settings_url_ = (*created)["url"].get<std::string>();
    }
    auto window = handle().get_window(app::kSettingsWindowLabel);
    if (!window || !window->close()) die("the Settings window would not close");
    return ms;
  }

  // The bare view on the Settings window's own address until the same request.
  double open_bare() {
    const std::size_t seen = arrivals_.all("floor").size();
    const std::int64_t start = now_ns();
    if (!handle().run_on_ui([this] { bare_->open(*settings_url_); })) die("the GTK thread has gone");
    const double ms = ms_until_arrival(arrivals_, "floor", seen, start);
    (void)handle().run_on_ui_and_wait([this] { bare_->close(); });
    return ms;
  }

 private:
  fw::AppHandle& handle() { return program_->handle(); }

  orlix::testing::LoopbackServer server_;
  app::Seams seams_ = orlix::testing_gui::program_seams();
  Inbox arrivals_;  // "program" and "floor": each census request's arrival, in ns
  std::optional<ProgramRun> program_;
  std::unique_ptr<BareView> bare_;           // UI thread
  std::optional<std::string> settings_url_;  // the first Settings window's address
};

Bench* the_bench = nullptr;

void timed(benchmark::State& state, double (Bench::*run)()) {
  for (auto _ : state) state.SetIterationTime(((*the_bench).*run)() / 1e3);
}
void BM_OpenSettingsWindowUntilCensusRequest(benchmark::State& state) { timed(state, &Bench::open_settings); }
void BM_BareWebViewUntilCensusRequest(benchmark::State& state) { timed(state, &Bench::open_bare); }
BENCHMARK(BM_OpenSettingsWindowUntilCensusRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareWebViewUntilCensusRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void print_table(int runs) {
  std::vector<double> program;
  std::vector<double> floor;
  for (int i = 0; i < runs; ++i) {
    program.push_back(the_bench->open_settings());
    floor.push_back(the_bench->open_bare());
  }
  const double ours = orlix::bench::median(program);
  const double bare = orlix::bench::median(floor);
  std::printf("\nSettings window until the page's census request, median of %d runs\n", runs);
  std::printf("%-52s %10s %8s\n", "", "ms", "x floor");
  std::printf("%-52s %10.1f %8.2f\n", "floor: bare WebKitWebView, same address", bare, 1.0);
  std::printf("%-52s %10.1f %8.2f\n", "open_settings_window (program in-process)", ours, ours / bare);
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  the_bench = &bench;
  const int code = orlix::bench::run_bench_main(argc, argv, 9, print_table);
  the_bench = nullptr;
  return code;
}
