// desktop_workspace in the assembled program under Xvfb: the deployed page
// (a loopback one) in the main window picks folders in the GTK folder
// picker, answered on screen, and works in them through the real bridge; a
// page of another origin in a frame reaches nothing; the recent folders
// outlive the program.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <string>

#include "app/testing/recording_seams.hpp"
#include "core/url/url.hpp"
#include "framework/gtk_plugins/gui_test_support.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/temp_folder.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {
namespace {

using fw::gtk_plugins::testing::find_toplevel;
using fw::gtk_plugins::testing::poll_ui;
using orlix::testing::LoopbackServer;
using orlix::testing::SeenRequest;

// The page: each step calls desktop_workspace and reports its outcome to
// /result as {ok, value}. The big step makes 25 MiB of bytes, saves them,
// reads them back and says only whether they came back the same.
constexpr std::string_view kWorkspacePage = R"(<!doctype html><body><p>workspace</p>
<iframe id="foreign" style="width:10px;height:10px"></iframe><script>
const ws = (request) => window.__FW_IPC__.invoke("desktop_workspace", {request});
const report = (step, ok, value) =>
  fetch("/result?" + new URLSearchParams({step, ok: String(ok), value: JSON.stringify(value)}));
const toBase64 = (bytes) => {
  let text = "";
  for (let at = 0; at < bytes.length; at += 32768) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + 32768));
  }
  return btoa(text);
};
const steps = {
  call: (request) => ws(request),
  big: async (rootId) => {
    const bytes = new Uint8Array(26214400);
    let x = 2463534242;
    for (let i = 0; i < bytes.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; bytes[i] = x & 255; }
    const base64 = toBase64(bytes);
    const saved = await ws({action: "write", rootId, path: "big.orlix", base64});
    const file = await ws({action: "read", rootId, path: "big.orlix"});
    return {same: file.base64 === base64, revision: saved.revision, read: file.revision};
  },
};
window.run = async (id, step, arg) => {
  try { report(id, true, await steps[step](arg)); } catch (e) { report(id, false, e); }
};
addEventListener("message", (e) => report("foreign", false, e.data));
fetch("/ready?start=START");
</script></body>)";

// A page of another origin in a frame: it calls the command's address
// itself, as any page could try; what comes back is posted to the top.
constexpr std::string_view kForeignFrame = R"(<!doctype html><script>
fetch("ipc://localhost/desktop_workspace", {method: "POST",
                                            body: JSON.stringify({request: {action: "pick_folder"}})})
  .then((r) => r.text().then((t) => parent.postMessage({status: r.status, text: t}, "*")))
  .catch((e) => parent.postMessage({error: String(e)}, "*"));
</script>)";

struct Outcome {
  bool ok = false;
  Json value;
};

class WorkspaceGui : public ::testing::Test {
 protected:
  void SetUp() override { other_.add("/frame", "text/html", std::string(kForeignFrame)); }

  // A start of the program whose page has said it is ready.
  std::unique_ptr<ProgramRun> start() {
    const std::string start = std::to_string(++starts_);
    std::string page(kWorkspacePage);
    page.replace(page.find("START"), 5, start);
    server_.add("/workspace", "text/html", page);
    app::Seams seams = program_seams();
    std::static_pointer_cast<app::testing::RecordingHost>(seams.host)->data_folder = data_.path();
    auto program = std::make_unique<ProgramRun>(ProgramRunOptions{.origin = server_.origin(),
                                                                  .seams = seams,
                                                                  .real_dialogs = true});
    EXPECT_TRUE(program->started()) << program->error();
    EXPECT_TRUE(server_.wait_for([&](const SeenRequest& r) {
      return r.path == "/ready" && field(r, "start") == start;
    }));
    return program;
  }

  // Runs a step on the page and waits for its report.
  Outcome run(ProgramRun& program, const std::string& step, const Json& arg) {
    const std::string id = "s" + std::to_string(++steps_);
    const std::string script = "run(" + Json(id).dump() + ", " + Json(step).dump() + ", " + arg.dump() + ")";
    EXPECT_TRUE(program.with_gtk("main", [&](fw::gtk::GtkWebWindow& w) {
      webkit_web_view_evaluate_javascript(w.web_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    }));
    auto seen =
        server_.wait_for([&](const SeenRequest& r) { return r.path == "/result" && field(r, "step") == id; },
                         std::chrono::seconds(120));
    EXPECT_TRUE(seen.has_value()) << step;
    if (!seen) return {};
    return {field(*seen, "ok") == "true", Json::parse(field(*seen, "value"))};
  }
  Json call(ProgramRun& program, const Json& request) {
    Outcome out = run(program, "call", request);
    EXPECT_TRUE(out.ok) << request.dump() << " -> " << out.value.dump();
    return out.value;
  }

  static std::string field(const SeenRequest& r, std::string_view name) {
    for (const auto& pair : url::parse_form_urlencoded(r.query)) {
      if (pair.name == name) return pair.value;
    }
    return {};
  }

  // Answers the next folder picker on screen: chooses `folder`, or cancels
  // when it is empty.
  static void answer_picker(std::string folder) {
    poll_ui([folder] {
      auto* chooser = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
      if (chooser == nullptr) return false;
      if (folder.empty()) {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        return true;
      }
      GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
      gchar* current = gtk_file_chooser_get_current_folder(files);
      const bool ready = current != nullptr && folder == current;
      g_free(current);
      if (!ready) {
        gtk_file_chooser_set_current_folder(files, folder.c_str());
        return false;  // it loads in the background: look again
      }
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
      return true;
    });
  }

  // Whether a folder picker is on screen, looked at on the UI thread.
  static bool picker_shown() {
    auto shown = std::make_shared<std::promise<bool>>();
    auto answer = shown->get_future();
    poll_ui([shown] {
      shown->set_value(find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG) != nullptr);
      return true;
    });
    return answer.get();
  }

  LoopbackServer server_;
  LoopbackServer other_;
  orlix::testing::TempFolder folder_;
  orlix::testing::TempFolder data_;
  int steps_ = 0;
  int starts_ = 0;
};

TEST_F(WorkspaceGui, ThePagePicksInTheGtkDialogAndWorksInTheFolder) {
  const std::string name = folder_.path().substr(folder_.path().rfind('/') + 1);
  {
    auto program = start();

    answer_picker("");
    EXPECT_EQ(call(*program, {{"action", "pick_folder"}}), (Json{{"kind", "cancelled"}}));
    answer_picker(folder_.path());
    EXPECT_EQ(call(*program, {{"action", "pick_folder"}}),
              (Json{{"kind", "folder"}, {"rootId", 1}, {"name", name}}));

    const Json saved =
        call(*program, {{"action", "write"}, {"rootId", 1}, {"path", "a.orlix"}, {"base64", "djA="}});
    EXPECT_EQ(saved["kind"], "saved");
    EXPECT_EQ(call(*program, {{"action", "read"}, {"rootId", 1}, {"path", "a.orlix"}}),
              (Json{{"kind", "file"}, {"base64", "djA="}, {"revision", saved["revision"]}}));
    EXPECT_EQ(call(*program, {{"action", "write"},
                              {"rootId", 1},
                              {"path", "a.orlix"},
                              {"base64", "djE="},
                              {"expectedRevision", saved["revision"]}})["kind"],
              "saved");
    struct stat st {};
    EXPECT_EQ(::stat((folder_ / ".orlix-recovery").c_str(), &st), 0);  // the copy of v0
    EXPECT_EQ(call(*program, {{"action", "mkdir"}, {"rootId", 1}, {"path", "plans"}}),
              (Json{{"kind", "created"}}));
    const Json listing = call(*program, {{"action", "list"}, {"rootId", 1}, {"path", ""}});
    EXPECT_EQ(listing["entries"],
              Json::array({Json{{"name", "plans"}, {"path", "plans"}, {"kind", "folder"}},
                           Json{{"name", "a.orlix"}, {"path", "a.orlix"}, {"kind", "worksheet"}}}));

    const Outcome big = run(*program, "big", 1);
    ASSERT_TRUE(big.ok) << big.value.dump();
    EXPECT_EQ(big.value["same"], true);
    EXPECT_EQ(big.value["revision"], big.value["read"]);
    EXPECT_EQ(::stat((folder_ / "big.orlix").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 26'214'400);

    // A page of another origin in a frame gets no picker and nothing done.
    program->with_gtk("main", [&](fw::gtk::GtkWebWindow& w) {
      const std::string script =
          "document.getElementById('foreign').src = " + Json(other_.origin() + "/frame").dump();
      webkit_web_view_evaluate_javascript(w.web_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
    auto foreign = server_.wait_for([](const SeenRequest& r) {
      return r.path == "/result" && field(r, "step") == "foreign";
    });
    ASSERT_TRUE(foreign.has_value());
    const Json answer = Json::parse(field(*foreign, "value"));
    EXPECT_EQ(answer.value("status", 0), 400) << answer.dump();  // refused by the framework
    EXPECT_FALSE(picker_shown());
    EXPECT_EQ(program->stop(), 0);
  }

  // The next start knows the folder.
  auto program = start();
  const Json recent = call(*program, {{"action", "list_recent"}});
  ASSERT_EQ(recent["folders"].size(), 1u) << recent.dump();
  EXPECT_EQ(recent["folders"][0]["name"], name);
  EXPECT_EQ(call(*program, {{"action", "open_recent"}, {"id", recent["folders"][0]["id"]}}),
            (Json{{"kind", "folder"}, {"rootId", 1}, {"name", name}}));
  EXPECT_EQ(call(*program, {{"action", "read"}, {"rootId", 1}, {"path", "a.orlix"}})["base64"], "djE=");
}

}  // namespace
}  // namespace orlix::testing_gui
