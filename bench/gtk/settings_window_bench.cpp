// The Settings window's opening, from the window seam's
// open_settings_window(app) to the page's census request
// ("shell://send-census-request") reaching the shell: the values gathered on
// the blocking pool, the window built on the UI thread, a web process started
// for it, the page served from the program's table, its event script's
// listeners registered through the framework's bridge, then the request. The
// page sends it last, once every listener is in place, so its arrival is the
// moment the window is ready.
//
//   floor: a bare WebKitWebView in a plain GtkWindow (no framework), in a web
//     context of its own in the same process, loading the same address (the
//     same page bytes from the program's table on the same scheme and host,
//     the same query) until the same request. Its context has an idle main
//     view of its own, made as its other views are, that goes from the local
//     blank page to the same loopback page as the program's main window does,
//     so each side opens its window beside one running web process and one
//     network process, its local-page scheme used once. With no framework
//     the page has no bridge, and its script then skips every emit, so the
//     floor injects the least stand-in that lets it report: an `__FW_IPC__`
//     whose listen() settles at once and whose emit() posts the event's name
//     to a WebKit script message handler. The page runs the very code it
//     runs in the program down to the same emit. Load-finished would not mark
//     that point: it follows the document's subresources, while in the
//     program the request waits for the listeners' registrations, which end
//     before or after it as the bridge answers.
//
// Two rows, each a median of interleaved pairs, the pair's order swapped
// every time:
//   cold: the first opening in a process, the one a user waits for. Each
//     side's cold opening runs in a fresh process of its own (this program
//     again, with --cold_child), set up alike: the program idle on its main
//     window and the floor's context idle on its main view, both painted and
//     settled, then the one timed opening.
//   warm: later openings, both sides in this one process after an untimed
//     opening of each.
// Every opening, warm ones too, starts a web process of its own (WebKit
// keeps none for reuse), and each waits until the web process of the window
// closed before it has ended. The program's gathering reads the bridge token
// from a keyring, as on a desktop: a private one, on a bus of its own. Each
// arrival is stamped on the GTK thread where it lands. The load average is
// printed beside the figures: the machine is shared.
//
// Needs a display (run under xvfb-run).
//   orlix_settings_window_bench                  Google Benchmark rows (warm), then the table
//   orlix_settings_window_bench --table_only     only the side-by-side table
//   --runs=N                                     pairs per row of the table (default 9)

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/pages/program_pages.hpp"
#include "app/shell/shell_listeners.hpp"
#include "app/shell/window_events.hpp"
#include "app/windows/local_page_base.hpp"
#include "app/windows/settings_window.hpp"
#include "bench/bench_table.hpp"
#include "core/url/url.hpp"
#include "platform/process.hpp"
#include "testing/keyring_session.hpp"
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
constexpr std::string_view kColdChildFlag = "--cold_child=";
constexpr std::string_view kColdLinePrefix = "cold-ms ";
// How long both main views are left alone before the timed opening: the web
// process behind a main view goes on working for a while after its page has
// loaded, and that work must not land on either side's opening.
constexpr auto kSettle = std::chrono::milliseconds(1500);

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "orlix_settings_window_bench: %s\n", what.c_str());
  std::exit(1);
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// WebKit's web processes that are children of this one. The web process of
// a closed window ends a little after its window, and its ending must not
// land on the next opening.
std::size_t web_process_count() {
  const std::string self = std::to_string(::getpid());
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    std::string parent;
    rest >> state >> parent;
    // An ended one that WebKit has not reaped yet (Z) counts as ended.
    if (parent == self && state != "Z" && line.compare(open + 1, 15, "WebKitWebProces") == 0) ++count;
  }
  return count;
}

void wait_for_web_processes(std::size_t count) {
  const auto limit = Clock::now() + kArrivalLimit;
  while (web_process_count() > count) {
    if (Clock::now() > limit) die("a closed window's web process would not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Waits for the arrival after `seen` earlier ones of `kind` and returns the
// milliseconds from `start` to it.
double ms_until_arrival(Inbox& arrivals, const std::string& kind, std::size_t seen, std::int64_t start) {
  auto all = arrivals.wait_for_count(kind, seen + 1, kArrivalLimit);
  if (all.size() <= seen) die("no census request from the " + kind + " within 30 s");
  return static_cast<double>(all[seen].get<std::int64_t>() - start) / 1e6;
}

// What the floor's WebKit callbacks reach. Each registration holds a
// reference of its own, dropped by WebKit, so a late callback never finds
// it gone.
struct FloorReach {
  std::shared_ptr<Inbox> arrivals;
  fw::EmbeddedPages pages;
  std::string main_url;  // where the main view goes after the blank page
};
using Reach = std::shared_ptr<FloorReach>;

gpointer hold(const Reach& reach) { return new Reach(reach); }
void drop(gpointer data, GClosure* = nullptr) { delete static_cast<Reach*>(data); }
FloorReach& reached(gpointer data) { return **static_cast<Reach*>(data); }

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  auto hit = reached(data).pages.serve(path);
  if (!hit) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are lent, not copied: the stream holds the table until WebKit
  // has read it.
  GBytes* bytes = g_bytes_new_with_free_func(
      hit->bytes.data(), hit->bytes.size(), [](gpointer held) { drop(held); }, hold(*static_cast<Reach*>(data)));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(hit->bytes.size()),
                                   hit->mime_type.c_str());
  g_object_unref(stream);
}

// The floor's side: its own web context serving the program's pages on the
// program's scheme and host, registered as the framework registers its local
// pages (secure, CORS-enabled), so the page loads under the same origin
// rules; and its own idle main view, as the program has its main window.
class BareFloor {
 public:
  // UI thread. "floor-main" reaches the inbox once the main view has loaded
  // `main_url`. Like the program's main window, the main view is made as the
  // floor's other views are and shows the local blank page first, so the
  // first of those other views finds no more warm than the program's first
  // Settings window does.
  BareFloor(std::shared_ptr<Inbox> arrivals, const std::string& main_url) {
    auto pages = app::program_pages();
    if (!pages) die(pages.error().message);
    reach_ = std::make_shared<FloorReach>(FloorReach{std::move(arrivals), std::move(*pages), main_url});
    context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context_, "app", serve, hold(reach_),
                                           [](gpointer data) { drop(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

    GtkWidget* view = make_view();
    g_signal_connect_data(view, "load-changed",
                          G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                            if (event != WEBKIT_LOAD_FINISHED) return;
                            const FloorReach& reach = reached(data);
                            if (std::string_view(webkit_web_view_get_uri(view)).ends_with(app::kBlankPageName)) {
                              webkit_web_view_load_uri(view, reach.main_url.c_str());
                            } else {
                              reach.arrivals->push("floor-main", Json(0));
                            }
                          }),
                          hold(reach_), drop, GConnectFlags{});
    main_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(main_window_), 1440, 900);
    gtk_container_add(GTK_CONTAINER(main_window_), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                             (app::local_page_base() + std::string(app::kBlankPageName)).c_str());
    gtk_widget_show_all(main_window_);
  }
  // UI thread.
  ~BareFloor() {
    close();
    gtk_widget_destroy(main_window_);
    g_object_unref(context_);
  }
  BareFloor(const BareFloor&) = delete;
  BareFloor& operator=(const BareFloor&) = delete;

  // UI thread: a window of the Settings window's size showing `url`.
  void open(const std::string& url) {
    GtkWidget* view = make_view();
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
  // A web view of the floor's context with the bridge's stand-in.
  GtkWidget* make_view() {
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
    g_signal_connect_data(content, ("script-message-received::" + std::string(kFloorHandler)).c_str(),
                          G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result,
                                         gpointer data) {
                            char* event = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                            if (event != nullptr && std::string_view(event) == app::kSendCensusRequestEvent)
                              reached(data).arrivals->push("floor", Json(now_ns()));
                            g_free(event);
                          }),
                          hold(reach_), drop, GConnectFlags{});
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    return view;
  }

  Reach reach_;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* main_window_ = nullptr;
  GtkWidget* window_ = nullptr;
};

// The program in-process with the seams it has in this build, idle on its
// main window, and the floor idle on its main view, on the same GTK thread.
class Bench {
 public:
  Bench() {
    server_.add("/workspace", "text/html", "<!doctype html><title>Workspace</title><p>ok</p>");
    program_.emplace(orlix::testing_gui::ProgramRunOptions{
        .origin = server_.origin(),
        .seams = seams_,
        .on_started =
            [arrivals = arrivals_](fw::AppHandle& running) {
              (void)running.listen(app::kSendCensusRequestEvent,
                                   [arrivals](const fw::Event&) { arrivals->push("program", Json(now_ns())); });
            },
        .resource_folder = std::string(ORLIX_PROGRAM_RESOURCES)});
    if (!program_->started()) die(program_->error());
    const std::string workspace = server_.origin() + "/workspace";
    if (!program_->inbox.wait_for("committed",
                                  [&](const Json& j) { return j["label"] == "main" && j["url"] == workspace; }))
      die("the main window never showed its page");
    auto made = handle().run_on_ui_and_wait([&] { floor_ = std::make_unique<BareFloor>(arrivals_, workspace); });
    if (!made) die(made.error().message);
    if (!arrivals_->wait_for("floor-main")) die("the floor's main view never loaded its page");
    std::this_thread::sleep_for(kSettle);
    idle_web_processes_ = web_process_count();
  }
  ~Bench() {
    (void)handle().run_on_ui_and_wait([this] { floor_.reset(); });
    (void)program_->stop(0);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // The seam's call until the page's census request, then the window closed.
  double open_settings() {
    wait_for_web_processes(idle_web_processes_);
    const std::size_t seen = arrivals_->all("program").size();
    const std::int64_t start = now_ns();
    seams_.windows->open_settings_window(handle());
    const double ms = ms_until_arrival(*arrivals_, "program", seen, start);
    auto created = program_->inbox.wait_for("window-created", [](const Json& j) {
      return j["label"] == std::string(app::kSettingsWindowLabel);
    });
    // The floor's claim to show the same page rests on this. Made after the
    // opening, so that a cold one finds nothing its gathering would warm.
    if (!settings_url_) settings_url_ = settings_address();
    if (!created || (*created)["url"] != *settings_url_)
      die("the Settings window's address is not the one the floor loads");
    auto window = handle().get_window(app::kSettingsWindowLabel);
    if (!window || !window->close()) die("the Settings window would not close");
    return ms;
  }

  // The bare view on the Settings window's own address until the same request.
  double open_bare() {
    if (!settings_url_) settings_url_ = settings_address();
    wait_for_web_processes(idle_web_processes_);
    const std::size_t seen = arrivals_->all("floor").size();
    const std::int64_t start = now_ns();
    if (!handle().run_on_ui([this] { floor_->open(*settings_url_); })) die("the GTK thread has gone");
    const double ms = ms_until_arrival(*arrivals_, "floor", seen, start);
    (void)handle().run_on_ui_and_wait([this] { floor_->close(); });
    return ms;
  }

 private:
  fw::AppHandle& handle() { return program_->handle(); }

  // The address the program gives its Settings window now, made as the
  // program makes it.
  std::string settings_address() {
    const auto facts = app::gather_settings_facts(handle(), *seams_.bridge);
    return app::local_page_base() + std::string(app::kSettingsPage) + "?" +
           orlix::url::serialize_form_urlencoded(orlix::shell::settings_query_pairs(facts));
  }

  orlix::testing::LoopbackServer server_;
  app::Seams seams_ = orlix::testing_gui::program_seams();
  std::shared_ptr<Inbox> arrivals_ = std::make_shared<Inbox>();  // "program", "floor": census requests, in ns
  std::optional<ProgramRun> program_;
  std::unique_ptr<BareFloor> floor_;         // UI thread
  std::optional<std::string> settings_url_;  // the address the floor loads, once made
  std::size_t idle_web_processes_ = 0;       // the two main views'
};

// Declared first, so that it ends last, on every way out.
std::optional<orlix::testing::KeyringSession> the_keyring;
std::unique_ptr<Bench> the_warm_bench;

// The warm bench: made at first use, each side's first opening untimed.
Bench& warm_bench() {
  if (!the_warm_bench) {
    the_warm_bench = std::make_unique<Bench>();
    (void)the_warm_bench->open_settings();
    (void)the_warm_bench->open_bare();
  }
  return *the_warm_bench;
}

void timed(benchmark::State& state, double (Bench::*run)()) {
  for (auto _ : state) state.SetIterationTime((warm_bench().*run)() / 1e3);
}
void BM_OpenSettingsWindowUntilCensusRequest(benchmark::State& state) { timed(state, &Bench::open_settings); }
void BM_BareWebViewUntilCensusRequest(benchmark::State& state) { timed(state, &Bench::open_bare); }
BENCHMARK(BM_OpenSettingsWindowUntilCensusRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareWebViewUntilCensusRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One side's cold opening in a fresh process of this program.
double cold_in_child(const std::string& side) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  auto child = orlix::platform::ChildProcess::spawn({.program = self,
                                                     .arguments = {std::string(kColdChildFlag) + side},
                                                     .inherit_environment = true,
                                                     .stdout_mode = orlix::platform::Stdio::pipe,
                                                     .stderr_mode = orlix::platform::Stdio::inherit});
  if (!child) die("the cold run could not start: " + child.error().message);
  auto out_fd = child->take_stdout();
  auto out = orlix::platform::read_to_end(out_fd.get(), 1 << 20);
  auto status = child->wait();
  if (!out || !status || !status->success()) die("the cold run of the " + side + " failed");
  const std::size_t at = out->rfind(kColdLinePrefix);
  if (at == std::string::npos) die("the cold run of the " + side + " printed no time");
  return std::strtod(out->c_str() + at + kColdLinePrefix.size(), nullptr);
}

int run_cold_child(std::string_view side) {
  if (side != "program" && side != "floor") die("a cold run is of the program or of the floor");
  Bench bench;
  const double ms = side == "program" ? bench.open_settings() : bench.open_bare();
  std::printf("%s%.3f\n", std::string(kColdLinePrefix).c_str(), ms);
  std::fflush(stdout);
  return 0;
}

struct Row {
  std::vector<double> program;
  std::vector<double> floor;
  std::vector<double> ratio;
  std::vector<double> extra;
  void add(double ours, double bare) {
    program.push_back(ours);
    floor.push_back(bare);
    ratio.push_back(ours / bare);
    extra.push_back(ours - bare);
  }
};

void print_row(const std::string& kind, const std::string& floor_line, const Row& row) {
  using orlix::bench::median;
  std::printf("%-86s %8.1f %8.2f\n", (kind + " floor: " + floor_line).c_str(), median(row.floor), 1.0);
  std::printf("%-86s %8.1f %8.2f %+9.1f\n", (kind + ": open_settings_window (program in-process)").c_str(),
              median(row.program), median(row.ratio), median(row.extra));
}

void print_table(int runs) {
  const std::string load_before = orlix::bench::load_average_text();
  Row warm;
  for (int i = 0; i < runs; ++i) {
    Bench& bench = warm_bench();
    if (i % 2 == 0) {
      const double ours = bench.open_settings();
      warm.add(ours, bench.open_bare());
    } else {
      const double bare = bench.open_bare();
      warm.add(bench.open_settings(), bare);
    }
  }
  the_warm_bench.reset();  // the cold runs find this process idle
  Row cold;
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      const double ours = cold_in_child("program");
      cold.add(ours, cold_in_child("floor"));
    } else {
      const double bare = cold_in_child("floor");
      cold.add(cold_in_child("program"), bare);
    }
  }
  std::printf(
      "\nSettings window until the page's census request, %d interleaved pairs a row "
      "(load 1/5 min: %s before, %s after)\n",
      runs, load_before.c_str(), orlix::bench::load_average_text().c_str());
  std::printf("%-86s %8s %8s %9s\n", "", "ms", "x floor", "ms over");
  print_row("cold", "bare WebKitWebView on the same address, its context's first such view, fresh process", cold);
  print_row("warm", "bare WebKitWebView on the same address, a later view of its context", warm);
  std::printf("(ms: each side's median; x floor, ms over: the medians of the pairs' ratios and differences)\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kColdChildFlag)) return run_cold_child(arg.substr(kColdChildFlag.size()));
  }
  // The program's gathering asks the system keyring for the bridge token, as
  // it does on a desktop: a private keyring here, on a bus of its own, which
  // the cold runs inherit. The session clears DISPLAY so that no prompt can
  // wait for a user; the windows need it back.
  const char* display = std::getenv("DISPLAY");
  const std::string kept_display = display != nullptr ? display : "";
  the_keyring.emplace();
  ::setenv("DISPLAY", kept_display.c_str(), 1);
  const int code = orlix::bench::run_bench_main(argc, argv, 9, print_table);
  the_warm_bench.reset();
  the_keyring.reset();
  return code;
}
