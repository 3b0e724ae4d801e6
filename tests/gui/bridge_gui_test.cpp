// The STAAD bridge in the assembled program under Xvfb: the loopback web
// application in the main window turns the bridge on through its settings
// command, the bridge starts the fake sidecar and reaches Connected, the page
// lists the sidecar's tools, calls one and hands over a token, and the quit
// path leaves no sidecar behind. The token lives in memory: a keyring prompt
// would wait on the display. This test is the only one in its process, so the
// fake's variables set here reach only its children.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/bridge/desktop_bridge.hpp"
#include "app/shell/quit.hpp"
#include "platform/memory_credential_store.hpp"
#include "platform/process.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/process_alive.hpp"
#include "testing/temp_folder.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::process_alive;
using testing::Response;
using testing::SeenRequest;

constexpr const char* kStateEvent = "shell://bridge-state";
constexpr const char* kTokenEvent = "shell://token-state";
const std::string kConnected = "Connected \u00B7 frame.std \u00B7 2024";

// The web application: it turns the bridge on, waits (/connected) until the
// test has seen the bridge connect, then lists the tools, calls one and
// stores a token, posting each outcome back.
constexpr const char* kWorkspacePage = R"(<!doctype html><body><script>
const ipc = window.__FW_IPC__;
const settle = (p) => p.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
const report = (name, body) => fetch("/report/" + name, {method: "POST", body: JSON.stringify(body)});
(async () => {
  await report("enabled", await settle(ipc.invoke("desktop_settings",
      {request: {operation: "set_enabled", enabled: true}})));
  await fetch("/connected");
  await report("listed", await settle(ipc.invoke("desktop_call_bridge_tool", {})));
  await report("called", await settle(ipc.invoke("desktop_call_bridge_tool",
      {tool: "read_nodes", arguments: {b: 1, a: 2}})));
  await report("stored", await settle(ipc.invoke("desktop_store_bridge_token",
      {token: "  tok  ", baseUrl: "https://orlix.example"})));
})();
</script></body>)";

std::function<bool(const SeenRequest&)> posted_to(std::string path) {
  return [path](const SeenRequest& r) { return r.method == "POST" && r.path == path; };
}

Json reported(LoopbackServer& server, const std::string& name) {
  auto seen = server.wait_for(posted_to("/report/" + name), 120s);
  if (!seen) return Json{{"missing", name}};
  return Json::parse(seen->body);
}

// The sidecar's pid, the first line of the fake's log.
int sidecar_pid(const std::string& log_path) {
  std::ifstream log(log_path);
  std::string word;
  int pid = 0;
  log >> word >> pid;
  return word == "pid" ? pid : 0;
}

TEST(BridgeGui, TheMainPageTurnsTheBridgeOnCallsAToolStoresATokenAndQuittingLeavesNoSidecar) {
  platform::ignore_sigpipe();
  orlix::testing::TempFolder dir;
  const std::string log_path = dir.path() + "/fake.log";
  ::setenv("FAKE_BRIDGE_LOG", log_path.c_str(), 1);
  ::setenv("FAKE_BRIDGE_SCENARIO", "connected", 1);
  // STAAD.Pro counts as installed through its class key folder. Set for the
  // whole process, so that the tray and the Settings pane, which ask the
  // program's own bridge seam, agree with the bridge under test.
  const std::string xdg = dir.path() + "/xdg";
  std::filesystem::create_directories(xdg + "/com.orlix.desktop/classes/StaadPro.OpenSTAAD/CLSID");
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);

  LoopbackServer server;
  server.add("/workspace", "text/html", kWorkspacePage);
  // The page waits here until the test has seen Connected.
  PageGate connected(server, "/connected");
  for (const char* path : {"/report/enabled", "/report/listed", "/report/called", "/report/stored"})
    server.on("POST", path, [](const SeenRequest&) { return Response{.body = "{}"}; });

  platform::MemoryCredentialStore keyring;
  app::Seams seams = program_seams();
  seams.bridge = app::make_desktop_bridge({
      .windows = [windows = seams.windows] { return windows; },
      .host = seams.host,
      .credentials = &keyring,
      .bridge_program = std::string(ORLIX_FAKE_STAAD_BRIDGE),
      .job_host_program = std::string(ORLIX_JOB_HOST),
  });

  // Listening from set-up on: the page cannot hear the program's events.
  Inbox events;
  ProgramRun program({.origin = server.origin(), .seams = seams, .on_started = [&events](fw::AppHandle& app) {
                        ASSERT_TRUE(app.listen(kStateEvent, events.sink()));
                        ASSERT_TRUE(app.listen(kTokenEvent, events.sink()));
                      }});
  ASSERT_TRUE(program.started()) << program.error();
  fw::AppHandle& app = program.handle();

  const Json enabled = reported(server, "enabled");
  ASSERT_EQ(enabled["ok"], true) << enabled;
  EXPECT_EQ(enabled["value"]["enabled"], true);
  EXPECT_EQ(enabled["value"]["available"], true);
  auto state = events.wait_for(
      kStateEvent, [&](const Json& s) { return s["line"] == kConnected; }, 60s);
  ASSERT_TRUE(state) << Json(events.all(kStateEvent));
  EXPECT_EQ(*state, (Json{{"line", kConnected}, {"detail", nullptr}, {"link", nullptr}, {"on", true}}));
  EXPECT_EQ(events.all(kStateEvent).front()["line"], "Starting\u2026");
  connected.open();

  const Json listed = reported(server, "listed");
  ASSERT_EQ(listed["ok"], true) << listed;
  EXPECT_EQ(listed["value"]["bridge"], "on");
  ASSERT_FALSE(listed["value"]["tools"].empty()) << listed;
  EXPECT_EQ(listed["value"]["tools"][0]["name"], "get_model_info");
  const Json called = reported(server, "called");
  ASSERT_EQ(called["ok"], true) << called;
  EXPECT_EQ(called["value"]["ok"], true) << called;
  // The fake answers a tool call with its arguments, as the page sent them.
  EXPECT_EQ(Json::parse(called["value"]["text"].get<std::string>()), Json::parse(R"({"b":1,"a":2})"));

  const Json stored = reported(server, "stored");
  EXPECT_EQ(stored, (Json{{"ok", true}, {"value", nullptr}}));
  auto token = events.wait_for(kTokenEvent);
  ASSERT_TRUE(token);
  EXPECT_EQ(*token,
            (Json{{"line", "A token for this machine is stored in the system keyring"}, {"canForget", true}}));
  EXPECT_EQ(keyring.secret(*platform::credential_entry("Orlix Desktop", "staad-bridge")), "tok");

  const int pid = sidecar_pid(log_path);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(process_alive(pid));
  // The quit stops the sidecar off the UI thread; the program ends after.
  ASSERT_TRUE(app.run_on_ui_and_wait([&] { app::quit_app(app, seams); }));
  EXPECT_EQ(program.wait(60s), 0);
  EXPECT_FALSE(process_alive(pid));
}

}  // namespace
}  // namespace orlix::testing_gui
