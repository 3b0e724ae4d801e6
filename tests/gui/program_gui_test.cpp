// The assembled program under Xvfb: run_app in-process with the GTK backend
// against a loopback web application (the main window's way to it, the
// user-agent marker, F11, foreign links), and the built program started for
// real, as a first start and as a later one handing its command line over.

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/context/app_context.hpp"
#include "app/program/program_seams.hpp"
#include "app/testing/recording_seams.hpp"
#include "app/windows/main_shell_windows.hpp"
#include "app/windows/main_window.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/temp_folder.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

extern char** environ;

namespace orlix::testing_gui {

using testing::LoopbackServer;
using testing::SeenRequest;
namespace {

using namespace std::chrono_literals;

std::function<bool(const Json&)> committed(std::string url) {
  return [url](const Json& j) { return j["label"] == "main" && j["url"] == url; };
}

std::function<bool(const SeenRequest&)> request_to(std::string path) {
  return [path](const SeenRequest& r) { return r.path == path; };
}

constexpr const char* kProgram = ORLIX_DESKTOP_PROGRAM;

// Starts the built program in `working` with its instance under `runtime`
// and its settings and data under `home`. The pid, or -1.
pid_t spawn_program(const std::vector<std::string>& args, const std::string& runtime, const std::string& home,
                    const std::string& working) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("HOME=") ||
        entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_DATA_HOME="))
      continue;
    env_text.emplace_back(entry);
  }
  env_text.push_back("XDG_RUNTIME_DIR=" + runtime);
  env_text.push_back("HOME=" + home);
  env_text.push_back("XDG_CONFIG_HOME=" + home + "/config");
  env_text.push_back("XDG_DATA_HOME=" + home + "/data");
  env_text.push_back("WEBKIT_DISABLE_COMPOSITING_MODE=1");
  std::vector<char*> argv_ptrs;
  for (const auto& a : args) argv_ptrs.push_back(const_cast<char*>(a.c_str()));
  argv_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  for (const auto& e : env_text) env_ptrs.push_back(const_cast<char*>(e.c_str()));
  env_ptrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, working.c_str());
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, kProgram, &actions, nullptr, argv_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// The wait status once the process has ended; nothing (and the process
// killed) when it is still running after `limit`.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::seconds limit) {
  int status = 0;
  if (eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) return status;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return std::nullopt;
}

TEST(ProgramGui, TheMainWindowOpensTheBlankLocalPageAndThenTheWorkspace) {
  LoopbackServer server;
  server.add("/workspace", "text/html", "<!doctype html><title>Workspace page</title><p>ok</p>");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();

  const std::string workspace = server.origin() + "/workspace";
  ASSERT_TRUE(program.inbox.wait_for("committed", committed(workspace)))
      << Json(program.inbox.all("committed")).dump();
  auto created = program.inbox.all("window-created");
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created.front(), (Json{{"label", "main"}, {"url", kBlankAddress}}));
  // Nothing but the blank page came before the web application.
  for (const auto& load : program.inbox.all("committed")) {
    if (load["url"] == workspace) break;
    EXPECT_EQ(load["url"], kBlankAddress);
  }
  auto first = server.requests();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().path, "/workspace");

  auto main = program.handle().get_window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->url(), workspace);
  EXPECT_EQ(main->title(), std::string("Workspace"));
  main.reset();
  EXPECT_EQ(program.stop(0), 0);
}

TEST(ProgramGui, TheProgramServesItsBlankPageToItsOwnWindows) {
  LoopbackServer server;
  server.add("/workspace", "text/html", "<!doctype html><p>ok</p>");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  // A window of the program's own showing the blank page reads its title and
  // its style sheet from the program.
  auto window = program.handle().create_window(
      {.label = "probe", .url = std::string(kBlankAddress), .visible = false});
  ASSERT_TRUE(window) << window.error().message;
  ASSERT_TRUE(program.inbox.wait_for("committed", [](const Json& j) { return j["label"] == "probe"; }));
  std::string title;
  ASSERT_TRUE(eventually([&] {
    (void)program.with_gtk("probe", [&](fw::gtk::GtkWebWindow& w) {
      const char* t = webkit_web_view_get_title(w.web_view());
      title = t != nullptr ? t : "";
    });
    return title == "Orlix";
  })) << title;
}

TEST(ProgramGui, ASecondStartOfTheProgramHandsItsArgumentsToTheFirstAndEnds) {
  LoopbackServer server;
  server.add("/workspace", "text/html", "<!doctype html><p>ok</p>");
  testing::TempFolder runtime;
  testing::TempFolder home;
  testing::TempFolder working;
  // The program finds its instance under XDG_RUNTIME_DIR; the first start
  // here uses the program's own id, so the built program finds it.
  auto env = [runtime = runtime.path()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_RUNTIME_DIR") return runtime;
    return platform::process_environment()(name);
  };
  auto log = std::make_shared<app::testing::CallLog>();
  auto files = std::make_shared<app::testing::RecordingFiles>(log);
  app::Seams seams = program_seams();
  seams.files = files;
  ProgramRun first({.origin = server.origin(),
                    .working_folder = "/",
                    .app_id = std::string(app::kIdentifier),
                    .env = env,
                    .seams = seams});
  ASSERT_TRUE(first.started()) << first.error();

  const std::vector<std::string> args = {kProgram, "notes.orlix", "--flag"};
  const pid_t pid = spawn_program(args, runtime.path(), home.path(), working.path());
  ASSERT_GT(pid, 0);
  auto status = wait_for_exit(pid, 60s);
  ASSERT_TRUE(status.has_value()) << "the second start did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);

  // The first start's own command line, then what the second one handed over.
  ASSERT_TRUE(eventually([&] { return files->opened().size() >= 2; })) << files->opened().size();
  auto opened = files->opened();
  EXPECT_EQ(opened[0].first, std::vector<std::string>{"orlix_desktop"});
  EXPECT_EQ(opened[1].first, args);
  EXPECT_EQ(opened[1].second, working.path());
  // The first start runs on, with its main window.
  EXPECT_TRUE(first.handle().get_window("main"));
  EXPECT_EQ(first.stop(0), 0);
}

TEST(ProgramGui, TheBuiltProgramRunsAsTheFirstStartAndALaterStartHandsOverToIt) {
  testing::TempFolder runtime;
  testing::TempFolder home;
  testing::TempFolder working;
  const pid_t first = spawn_program({kProgram}, runtime.path(), home.path(), working.path());
  ASSERT_GT(first, 0);
  // The first start listens once its application is built.
  const std::string socket = runtime.path() + "/" + std::string(app::kIdentifier) + "/instance.sock";
  int status = 0;
  const bool listening = eventually([&] {
    return ::access(socket.c_str(), F_OK) == 0 || ::waitpid(first, &status, WNOHANG) == first;
  }, 60s);
  const bool first_ended = ::waitpid(first, &status, WNOHANG) == first;
  if (!listening || first_ended) {
    if (!first_ended) {
      ::kill(first, SIGKILL);
      ::waitpid(first, &status, 0);
    }
    FAIL() << "the first start did not come up (status " << status << ")";
  }

  const pid_t second = spawn_program({kProgram, "--anything"}, runtime.path(), home.path(), working.path());
  ASSERT_GT(second, 0);
  auto second_status = wait_for_exit(second, 60s);
  EXPECT_TRUE(second_status && WIFEXITED(*second_status) && WEXITSTATUS(*second_status) == 0);
  EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first start ended";
  ::kill(first, SIGTERM);
  ::waitpid(first, &status, 0);
}

// The web application's workspace page for the tests of the main window: it
// reports what it sees to its own server by address.
constexpr std::string_view kWorkspaceHtml = R"(<!doctype html><body tabindex="0"><p>workspace</p><script>
const report = (path, values) => fetch(path + "?" + new URLSearchParams(values));
addEventListener("keydown", (e) => report("/key", {key: e.key, kind: "down"}));
addEventListener("keyup", (e) => report("/key", {key: e.key, kind: "up"}));
report("/ready", {ua: navigator.userAgent});
</script></body>)";

std::string query_value(const SeenRequest& r, const std::string& name) {
  // The page's values are plain words here; '+' and %XX decoding is enough.
  std::string out;
  const std::string key = name + "=";
  auto at = ("&" + r.query).find("&" + key);
  if (at == std::string::npos) return out;
  std::string raw = r.query.substr(at + key.size());
  raw = raw.substr(0, raw.find('&'));
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '+') {
      out += ' ';
    } else if (raw[i] == '%' && i + 2 < raw.size()) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

TEST(ProgramGui, TheWebApplicationSeesTheUserAgentMarkerFromItsFirstRequestOn) {
  LoopbackServer server;
  server.add("/workspace", "text/html", std::string(kWorkspaceHtml));
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  auto ready = server.wait_for(request_to("/ready"));
  ASSERT_TRUE(ready.has_value());
  const std::string marker = "OrlixDesktop/" + std::string(app::kVersionText);
  const std::string agent = query_value(*ready, "ua");
  EXPECT_TRUE(agent.ends_with(" " + marker)) << agent;
  auto first = server.requests().front();
  EXPECT_EQ(first.path, "/workspace");
  EXPECT_EQ(first.user_agent, agent);
}

// Hands a key to GTK as the X server's keyboard would: through the main
// dispatch, to the toplevel first.
void send_key(fw::gtk::GtkWebWindow& w, guint keyval, GdkEventType type) {
  GdkWindow* gdk = gtk_widget_get_window(w.gtk_window());
  ASSERT_NE(gdk, nullptr);
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n));
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(gdk));
  event->key.send_event = FALSE;
  static guint32 now = 1000;
  event->key.time = ++now;
  event->key.state = 0;
  event->key.keyval = keyval;
  event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  event->key.group = static_cast<guint8>(keys[0].group);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void press(fw::gtk::GtkWebWindow& w, guint keyval) {
  send_key(w, keyval, GDK_KEY_PRESS);
  send_key(w, keyval, GDK_KEY_RELEASE);
}

TEST(ProgramGui, F11SwitchesFullScreenAndItsKeyDownNeverReachesThePage) {
  LoopbackServer server;
  server.add("/workspace", "text/html", std::string(kWorkspaceHtml));
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  ASSERT_TRUE(server.wait_for(request_to("/ready")));

  auto ticked = [&] {
    bool on = false;
    (void)program.with_gtk("main", [&](fw::gtk::GtkWebWindow& w) {
      GtkWidget* item = w.menu_bar()->item(std::string(app::kFullScreenItem));
      on = item != nullptr && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    });
    return on;
  };
  EXPECT_FALSE(ticked());
  ASSERT_TRUE(program.with_gtk("main", [](fw::gtk::GtkWebWindow& w) {
    press(w, GDK_KEY_F11);
    press(w, GDK_KEY_a);  // a key the page does get, after F11
  }));
  auto key = [](std::string name, std::string kind) {
    return [name, kind](const SeenRequest& r) {
      return r.path == "/key" && query_value(r, "key") == name && query_value(r, "kind") == kind;
    };
  };
  ASSERT_TRUE(server.wait_for(key("a", "up")));
  // The switch is posted after the key: the menu's tick follows it.
  EXPECT_TRUE(eventually([&] { return ticked(); }));
  // The key-down is the program's; only its release passes on.
  for (const auto& r : server.requests()) EXPECT_FALSE(key("F11", "down")(r)) << r.query;
}

TEST(ProgramGui, ALinkToAnotherSiteGoesToTheSystemOpenerAndTheWindowStaysOnTheOrigin) {
  LoopbackServer server;
  LoopbackServer other;  // another origin: the port differs
  other.add("/elsewhere", "text/html", "<!doctype html><p>elsewhere</p>");
  other.add("/new-tab", "text/html", "<!doctype html><p>new tab</p>");
  // The new-window link fills the top left corner, where the test clicks.
  server.add("/workspace", "text/html", R"(<!doctype html><body style="margin:0">
<a id="tab" target="_blank" href=")" + other.origin() + R"(/new-tab"
   style="position:fixed;left:0;top:0;width:300px;height:200px;display:block">new window</a>
<a id="same" href=")" + other.origin() + R"(/elsewhere">same window</a>
<script>
fetch("/ready");
</script></body>)");
  ProgramRun program({.origin = server.origin(), .seams = program_seams()});
  ASSERT_TRUE(program.started()) << program.error();
  ASSERT_TRUE(server.wait_for(request_to("/ready")));
  ASSERT_TRUE(program.with_gtk("main", [](fw::gtk::GtkWebWindow& w) { click(w, 40, 40); }));
  ASSERT_TRUE(eventually([&] { return !program.launcher->launched().empty(); }));
  // A link in the same window, followed by the page's own script.
  ASSERT_TRUE(program.with_gtk("main", [](fw::gtk::GtkWebWindow& w) {
    webkit_web_view_evaluate_javascript(w.web_view(), "document.getElementById('same').click()", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }));

  auto launched = [&] { return program.launcher->launched(); };
  ASSERT_TRUE(eventually([&] { return launched().size() >= 2; })) << Json(launched()).dump();
  auto urls = launched();
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{other.origin() + "/elsewhere", other.origin() + "/new-tab"}));
  EXPECT_EQ(program.handle().windows().size(), 1u);  // no window for the new-window link
  auto main = program.handle().get_window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->url(), server.origin() + "/workspace");
  for (const auto& load : program.inbox.all("committed")) EXPECT_NE(load["url"], other.origin() + "/elsewhere");
}

}  // namespace
}  // namespace orlix::testing_gui
