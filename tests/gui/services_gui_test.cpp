// The desktop services and the assistant in the assembled program under
// Xvfb: the loopback web application in the main window starts the
// services runtime of a test bundle with a device grant, asks the assistant
// a question that its worker takes to a fake model server, and the program
// keeps running hidden while the services are enabled; quitting leaves no
// worker behind. The grant lives in memory: a keyring prompt would wait on
// the display.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "app/services/desktop_services_seam.hpp"
#include "app/shell/quit.hpp"
#include "core/services/control_frame.hpp"
#include "core/services/desktop_services.hpp"
#include "core/services/testing_grant_store.hpp"
#include "core/services/testing_worker.hpp"
#include "platform/process.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/process_alive.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {
namespace {

using namespace std::chrono_literals;
using services::testing::MemoryGrantStore;
using services::testing::WorkerBundle;
using testing::LoopbackServer;
using testing::process_alive;
using testing::Response;
using testing::SeenRequest;

// The web application: once the test lets it go (/go), it starts the
// services with its device grant, then asks a question, and posts each
// outcome back.
std::string workspace_page(const std::string& credential) {
  return R"(<!doctype html><body><script>
const ipc = window.__FW_IPC__;
const settle = (p) => p.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
const report = (name, body) => fetch("/report/" + name, {method: "POST", body: JSON.stringify(body)});
(async () => {
  await fetch("/go");
  await report("started", await settle(ipc.invoke("desktop_services", {request: {
      op: "start", deviceId: "dev-1", credential: ")" +
         credential + R"(", actorId: "actor-1", orgId: "org-1"}})));
  await report("asked", await settle(ipc.invoke("desktop_ollama", {id: "q-1", request: {
      action: "ask", model: "m", text: "why?", history: [{role: "user", text: "hi"}]}})));
})();
</script></body>)";
}

std::function<bool(const SeenRequest&)> posted_to(std::string path) {
  return [path](const SeenRequest& r) { return r.method == "POST" && r.path == path; };
}

TEST(ServicesGui, TheMainPageStartsTheServicesAsksTheAssistantAndQuittingLeavesNoWorker) {
  platform::ignore_sigpipe();
  LoopbackServer server;
  const std::string credential = std::string(services::device_token_prefix()) + std::string(43, 'Q');
  server.add("/workspace", "text/html", workspace_page(credential));
  // The page waits here until the test listens for the state event.
  PageGate go(server, "/go");
  for (const char* path : {"/report/started", "/report/asked"})
    server.on("POST", path, [](const SeenRequest&) { return Response{.body = "{}"}; });
  server.on("POST", "/api/ask", [](const SeenRequest&) { return Response{.body = R"({"answer":"42"})"}; });

  nlohmann::ordered_json scenario = {{"modelServer", server.origin() + "/api/ask"},
                                     {"ops", {{"ollama", {{{"askModelServer", true}}}}}}};
  WorkerBundle bundle(scenario.dump());
  bundle.write();
  auto grants = std::make_shared<MemoryGrantStore>();
  app::Seams seams = program_seams();
  seams.services = app::make_desktop_services({.resource_folder = bundle.resources(),
                                               .job_host_program = ORLIX_JOB_HOST,
                                               .grants = grants,
                                               .limits = {},
                                               .stop_limit = 10s,
                                               .reply_limit = 60s,
                                               .environment = nullptr});

  ProgramRun program({.origin = server.origin(), .seams = seams});
  ASSERT_TRUE(program.started()) << program.error();
  // Not a copy: the application must end on the GTK thread.
  fw::AppHandle& app = program.handle();
  ASSERT_TRUE(app.listen(services::kStateEvent, program.inbox.sink()));
  go.open();

  auto started = server.wait_for(posted_to("/report/started"), 120s);
  ASSERT_TRUE(started);
  const Json start = Json::parse(started->body);
  ASSERT_EQ(start["ok"], true) << started->body;
  EXPECT_EQ(start["value"]["state"], "ready") << started->body;
  EXPECT_EQ(start["value"]["enabled"], true);
  EXPECT_EQ(start["value"]["deviceId"], "dev-1");
  auto event = program.inbox.wait_for(std::string(services::kStateEvent));
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, start["value"]);
  EXPECT_TRUE(grants->stored().has_value());

  auto asked = server.wait_for(posted_to("/report/asked"), 120s);
  ASSERT_TRUE(asked);
  EXPECT_EQ(Json::parse(asked->body), (Json{{"ok", true}, {"value", {{"answer", "42"}}}})) << asked->body;
  auto question = server.wait_for(posted_to("/api/ask"));
  ASSERT_TRUE(question);
  EXPECT_EQ(question->body,
            R"({"action":"ask","model":"m","text":"why?","history":[{"role":"user","text":"hi"}]})");

  const auto starts = bundle.record("start");
  ASSERT_EQ(starts.size(), 2u);  // the runtime, then the assistant's worker
  const int runtime_pid = starts[0]["pid"].get<int>();
  EXPECT_TRUE(process_alive(runtime_pid));
  EXPECT_FALSE(process_alive(starts[1]["pid"].get<int>())) << "the assistant's worker is killed after its reply";

  // While the services are enabled, closing main only hides it.
  ASSERT_TRUE(program.with_gtk("main", [](fw::gtk::GtkWebWindow& w) {
    // As the window manager's close button delivers it.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w.gtk_window())));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }));
  bool visible = true;
  ASSERT_TRUE(program.with_gtk("main", [&](fw::gtk::GtkWebWindow& w) {
    visible = gtk_widget_get_visible(GTK_WIDGET(w.gtk_window()));
  }));
  EXPECT_FALSE(visible);
  EXPECT_TRUE(process_alive(runtime_pid));

  // The quit hides the windows at once and stops the runtime off the UI
  // thread; the program ends once it has drained.
  ASSERT_TRUE(app.run_on_ui_and_wait([&] { app::quit_app(app, seams); }));
  EXPECT_EQ(program.wait(60s), 0);
  EXPECT_FALSE(process_alive(runtime_pid));
  EXPECT_EQ(bundle.frames_received().back(), services::stop_frame().dump());
}

}  // namespace
}  // namespace orlix::testing_gui
