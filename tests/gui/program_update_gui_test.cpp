// The update road of the assembled program under Xvfb, end to end: a
// release feed on a loopback HTTPS server, the start-up check finding a
// newer version, the accept sent from a local window as the card sends it,
// the signed installer downloaded and started, and run_app returning 0; and
// a key that does not read, which is the check's failure before any request.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "app/shell/shell_listeners.hpp"
#include "app/updater/curl_updater.hpp"
#include "app/updates/shell_updates.hpp"
#include "core/update/update_status.hpp"
#include "testing/file_wait.hpp"
#include "testing/installer_report.hpp"
#include "testing/minisign_signer.hpp"
#include "testing/net/https_server.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/temp_folder.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kInstallerName = "orlix-desktop-9.9.9-linux-x86_64";

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer script);

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer script) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  evaluate(view, *static_cast<std::string*>(script));
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), script);
}

// Runs `script` in the window's page once the page has loaded (at once when
// it has).
base::Result<void> run_when_loaded(ProgramRun& program, std::string_view label, std::string script) {
  return program.with_gtk(label, [script = std::move(script)](fw::gtk::GtkWebWindow& w) {
    WebKitWebView* view = w.web_view();
    if (!webkit_web_view_is_loading(view)) {
      evaluate(view, script);
      return;
    }
    g_signal_connect_data(
        view, "load-changed", G_CALLBACK(on_load_changed), new std::string(script),
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
  });
}

TEST(ProgramUpdateGui, AnUpdateFoundAtStartIsInstalledOnQuitAndRunAppReturns0) {
  testing::LoopbackServer web;
  web.add("/workspace", "text/html", "<!doctype html><p>ok</p>");

  // The release: the fake installer, signed for 9.9.9, behind a feed.
  testing::TestCertificateAuthority ca;
  testing::HttpsServer releases(ca.issue("127.0.0.1"));
  testing::MinisignSigner signer;
  const std::string installer = testing::read_whole_file(ORLIX_FAKE_INSTALLER);
  ASSERT_FALSE(installer.empty());
  releases.script("/installer", testing::HttpsReply::ok(installer));
  const Json entry = {{"target", "linux"},
                      {"arch", "x86_64"},
                      {"url", releases.url("/installer")},
                      {"signature", signer.sign(installer, "orlix-desktop 9.9.9 linux x86_64")}};
  releases.script("/latest.json", testing::HttpsReply::ok(
                                      Json{{"version", "9.9.9"}, {"installers", Json::array({entry})}}.dump()));

  // The cache is the test's; no proxy from the environment or the desktop.
  testing::TempFolder home;
  auto env = [cache = home.path() + "/cache"](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_CACHE_HOME") return cache;
    return std::nullopt;
  };

  Inbox lines;
  ProgramRun program({
      .origin = web.origin(),
      .seams = program_seams(),
      .updater = app::curl_updater_builder({.environment = env, .test_ca_pem = ca.certificate_pem()}),
      .updater_settings =
          nlohmann::ordered_json{{"pubkey", signer.public_key_line()},
                                 {"endpoints", nlohmann::ordered_json::array({releases.url("/latest.json")})},
                                 {"windows", {{"installMode", "passive"}}}},
      .on_started = [&lines](fw::AppHandle& app) { (void)app.listen(app::kUpdateLineEvent, lines.sink()); },
  });
  ASSERT_TRUE(program.started()) << program.error();

  // The start-up check found it: the line for Settings says so (the card
  // window is not in this build yet).
  ASSERT_TRUE(lines.wait_for(
      std::string(app::kUpdateLineEvent), [](const Json& line) { return line == "Orlix Desktop 9.9.9 is ready"; },
      60s))
      << Json(lines.all(std::string(app::kUpdateLineEvent))).dump();

  // "Quit and update", as the card's button sends it, from a local window.
  auto window =
      program.handle().create_window({.label = "settings", .url = std::string(kBlankAddress), .visible = false});
  ASSERT_TRUE(window) << window.error().message;
  window->reset();
  ASSERT_TRUE(run_when_loaded(program, "settings",
                              "window.__FW_IPC__.emit(" + Json(std::string(app::kUpdateAcceptEvent)).dump() +
                                  ")"));

  EXPECT_EQ(program.wait(120s), std::optional<int>(0));

  // The installer was started from the staging folder and runs on by itself.
  const std::string staging = home.path() + "/cache/com.orlix.desktop/updates";
  const std::string ran = std::string(kInstallerName) + ".ran";
  ASSERT_TRUE(testing::wait_for_file(staging, ran, 30s));
  auto report = testing::read_installer_report(staging + "/" + ran);
  const pid_t pid = static_cast<pid_t>(std::stol(report["pid"]));
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(report["argc"], "1");
  EXPECT_EQ(report["cwd"], staging);
  EXPECT_EQ(report["sid"], report["pid"]);
  EXPECT_EQ(report["stdin"], "/dev/null");
  EXPECT_EQ(testing::read_whole_file(staging + "/" + std::string(kInstallerName)), installer);

  // The feed was asked at the start and again on the way out.
  std::vector<std::string> targets;
  for (const auto& request : releases.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/latest.json", "/latest.json", "/installer"}));
}

TEST(ProgramUpdateGui, AKeyThatDoesNotReadIsTheCheckFailureAndTheFeedIsNeverAsked) {
  testing::LoopbackServer web;
  web.add("/workspace", "text/html", "<!doctype html><p>ok</p>");
  testing::TestCertificateAuthority ca;
  testing::HttpsServer releases(ca.issue("127.0.0.1"));
  releases.script("/latest.json", testing::HttpsReply::ok(R"({"version":"9.9.9","installers":[]})"));

  Inbox lines;
  ProgramRun program({
      .origin = web.origin(),
      .seams = program_seams(),
      .updater = app::curl_updater_builder({.test_ca_pem = ca.certificate_pem()}),
      // Blank-free, so the configuration counts as usable; only building reads it.
      .updater_settings =
          nlohmann::ordered_json{{"pubkey", "not a key"},
                                 {"endpoints", nlohmann::ordered_json::array({releases.url("/latest.json")})}},
      .on_started = [&lines](fw::AppHandle& app) { (void)app.listen(app::kUpdateLineEvent, lines.sink()); },
  });
  ASSERT_TRUE(program.started()) << program.error();

  const std::string failed =
      update::update_status_line(update::UpdateStatus::failed("the update key is not Base64"), "0.2.3");
  ASSERT_TRUE(lines.wait_for(
      std::string(app::kUpdateLineEvent), [&](const Json& line) { return line == failed; }, 60s))
      << Json(lines.all(std::string(app::kUpdateLineEvent))).dump();
  EXPECT_EQ(program.stop(), 0);
  EXPECT_TRUE(releases.requests().empty());
}

}  // namespace
}  // namespace orlix::testing_gui
