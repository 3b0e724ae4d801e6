// The real workspace seam in the assembled application on the headless
// backend: a page in `main` at the origin drives desktop_workspace through
// the framework's permission check and the real dispatcher, over folders in
// a temporary folder, with the scripted folder picker.
#include "app/workspace/desktop_workspace.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/commands/command_dispatch.hpp"
#include "app/context/app_context.hpp"
#include "app/shell/main_app.hpp"
#include "app/shell/quit.hpp"
#include "app/testing/shell_harness.hpp"
#include "core/base/base64.hpp"
#include "core/base/path_name.hpp"
#include "core/base/sha256.hpp"
#include "core/shell/launch_arguments.hpp"
#include "core/shell/origin.hpp"
#include "core/workspace/recent_folders.hpp"
#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_state.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app {
namespace {

using ::testing::HasSubstr;
using testing::ShellHarness;

// The JSON shape in which a refused request reaches the page, so whole replies can be compared at
// once.
Json record(std::string_view code, std::string_view message) {
  return Json{{"code", code}, {"message", message}};
}

// A file's expected revision is the hex SHA-256 of its raw bytes, not of the base64 text that
// carries them.
std::string revision_of(std::string_view bytes) { return base::to_hex(base::sha256(bytes)); }

// What the page gets back: ok tells whether the command succeeded, and value holds its result or
// its error record.
struct Reply {
  bool ok = false;
  Json value;
};

// Starts the whole application with fakes for every seam but the workspace, then sends requests as
// a page would. SetUp leaves the application running, and the helpers below build on each other:
// ok() and refused() check the outcome of call() and return the JSON for closer comparison.
class DesktopWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before the application starts, since set-up takes the place of the recent-folder
    // list from it.
    shell_.fakes.host->data_folder = data_.path();
    auto context = build_app_context(fw::EmbeddedPages{});
    ASSERT_TRUE(context);
    Seams seams = shell_.fakes.seams();
    // Replaces the fake workspace with the real one, which is the object under test.
    seams.workspace = workspace_;
    const std::vector<std::string> argv{"orlix"};
    fw::AppBuilder builder = main_app_builder({.seams = seams,
                                               .platform = shell_.platform(),
                                               .argv = argv,
                                               .arguments = shell::classify_arguments(argv),
                                               .working_folder = "/",
                                               .origin = *shell::normalize_origin(testing::kTestOrigin),
                                               .diagnostics = stderr});
    shell_.run.emplace(std::move(builder), std::move(*context), shell_.backend);
    ASSERT_TRUE(shell_.run->started());
    shell_.backend->wait_until_started();
    // Set-up continues after the loop has started. Waiting for the update check to be logged keeps
    // the tests from racing with the start-up steps that come before it.
    ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("updates.run_update_check"); }));
  }

  // An invocation can fail in two ways: it may not get through at all, which fails the test here,
  // or it may be answered with a refusal, which comes back as ok = false for the caller to judge.
  Reply call(const Json& request, std::string_view window = "main", fw::PageCallOptions options = {}) {
    const std::string args = Json{{"request", request}}.dump();
    auto reply = shell_.page.invoke(window, kWorkspaceCommand, args, std::move(options));
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error().message);
    if (!reply) return {};
    return {reply->ok, Json::parse(reply->json)};
  }
  // Uses EXPECT, as ASSERT cannot be used in a function that returns a value. The test therefore
  // goes on after a wrong outcome, with the request and reply in the message.
  Json ok(const Json& request) {
    Reply reply = call(request);
    EXPECT_TRUE(reply.ok) << request.dump() << " -> " << reply.value.dump();
    return reply.value;
  }
  Json refused(const Json& request) {
    Reply reply = call(request);
    EXPECT_FALSE(reply.ok) << request.dump() << " -> " << reply.value.dump();
    return reply.value;
  }
  // Reads the core's write counter directly, to show whether a write got that far. It also gives 0
  // when the state is missing or cannot be locked, so a 0 means something only beside a later read
  // that is above 0.
  std::uint64_t write_sequence() {
    auto state = shell_.app().try_state<workspace::WorkspaceState>();
    if (!state) return 0;
    auto guard = state->data().lock();
    return guard ? (*guard)->write_sequence : 0;
  }

  ShellHarness shell_;
  std::shared_ptr<DesktopWorkspace> workspace_ = make_desktop_workspace({});
  orlix::testing::TempFolder dir_;
  // Kept apart from dir_, so the recent-folder list does not turn up in the listing of the folder
  // being worked in.
  orlix::testing::TempFolder data_;
};

// Follows one folder through its whole use: pick, write, list, read, then reopen from the recent
// list.
TEST_F(DesktopWorkspaceTest, APagePicksAFolderAndWorksInIt) {
  ASSERT_NE(shell_.app().try_state<workspace::WorkspaceState>(), nullptr);
  // The extra parentheses around the JSON are needed because the macro would otherwise split its
  // arguments at the commas inside the braces.
  EXPECT_EQ(ok({{"action", "list_recent"}}), (Json{{"kind", "recent"}, {"folders", Json::array()}}));

  // The answer has to be scripted before the request, which runs the picker before it returns.
  shell_.dialogs->script_folder(dir_.path());
  const Json folder = ok({{"action", "pick_folder"}});
  const std::string name(base::final_path_component(dir_.path()));
  EXPECT_EQ(folder, (Json{{"kind", "folder"}, {"rootId", 1}, {"name", name}}));
  // The desktop's picker as it comes: no title, start folder or parent.
  auto asked = shell_.dialogs->requests();
  // Stops the test here if the count is wrong, since the next line indexes the list.
  ASSERT_EQ(asked.size(), 1u);
  const auto& options = std::get<fw::FolderPickOptions>(asked[0]);
  EXPECT_EQ(options.title, "");
  EXPECT_EQ(options.start_folder, std::nullopt);
  EXPECT_EQ(options.parent_label, "");

  const std::string bytes = "worksheet";
  EXPECT_EQ(ok({{"action", "write"}, {"rootId", 1}, {"path", "a.orlix"}, {"base64", base::base64_encode(bytes)}}),
            (Json{{"kind", "saved"}, {"revision", revision_of(bytes)}}));
  EXPECT_EQ(ok({{"action", "mkdir"}, {"rootId", 1}, {"path", "sub"}}), (Json{{"kind", "created"}}));
  // The folder comes first although it was created second and "sub" sorts after "a.orlix", so this
  // pins the rule that folders precede files.
  EXPECT_EQ(ok({{"action", "list"}, {"rootId", 1}, {"path", ""}}),
            (Json{{"kind", "listing"},
                  {"entries",
                   Json::array({Json{{"name", "sub"}, {"path", "sub"}, {"kind", "folder"}},
                                Json{{"name", "a.orlix"}, {"path", "a.orlix"}, {"kind", "worksheet"}}})},
                  {"truncated", false}}));
  EXPECT_EQ(ok({{"action", "read"}, {"rootId", 1}, {"path", "a.orlix"}}),
            (Json{{"kind", "file"}, {"base64", base::base64_encode(bytes)}, {"revision", revision_of(bytes)}}));
  // Only root 1 has been handed out so far, so 2 is answered like a folder that is no longer open.
  EXPECT_EQ(refused({{"action", "read"}, {"rootId", 2}, {"path", "a.orlix"}}),
            record(workspace::kFolderClosed, workspace::kFolderClosedMessage));

  const Json recent = ok({{"action", "list_recent"}});
  ASSERT_EQ(recent["folders"].size(), 1u);
  EXPECT_EQ(recent["folders"][0]["name"], name);
  // Opening the same folder again gives it a new root id, 2, rather than the earlier 1.
  EXPECT_EQ(ok({{"action", "open_recent"}, {"id", recent["folders"][0]["id"]}})["rootId"], 2);
  // The list went to the data folder set-up named.
  EXPECT_THAT(workspace::load_recent_folders(platform::system_files(), data_ / "recent-folders.json"),
              ::testing::SizeIs(1));
}

// Covers a cancelled dialog, folder addresses in place of paths, a dialog that fails, and a folder
// that is not there.
TEST_F(DesktopWorkspaceTest, ThePickersOtherAnswers) {
  shell_.dialogs->script_folder(std::nullopt);
  EXPECT_EQ(ok({{"action", "pick_folder"}}), (Json{{"kind", "cancelled"}}));
  // A file address on localhost is accepted as a local folder. It gets root 1, which shows that
  // the cancelled pick before it used up no id.
  shell_.dialogs->script_folder_address("file://localhost" + dir_.path());
  EXPECT_EQ(ok({{"action", "pick_folder"}})["rootId"], 1);
  // An address on another host is a valid choice in the dialog but not a local folder, so the
  // refusal comes from the workspace and not from the picker.
  shell_.dialogs->script_folder_address("sftp://host/srv/work");
  EXPECT_EQ(refused({{"action", "pick_folder"}}),
            record(workspace::kInvalidFolder, workspace::kNotLocalFolderMessage));
  // The scripted text "no display" must not reach the page, which sees only the fixed message.
  shell_.dialogs->script_failure("no display");
  EXPECT_EQ(refused({{"action", "pick_folder"}}), record(workspace::kUnavailable, kPickerDidNotFinish));
  // Here the picker succeeds and opening fails, so the system's reason is passed on: error 2 is
  // "No such file or directory".
  shell_.dialogs->script_folder(dir_ / "missing");
  EXPECT_THAT(refused({{"action", "pick_folder"}})["message"].get<std::string>(),
              HasSubstr("Cannot open that folder: No such file or directory (os error 2)"));
}

// Once the quit has begun, the hidden page may still call: a command that
// would open a native dialog answers exactly as a cancelled dialog does, and
// no dialog is asked for, whatever the user would have chosen.
TEST_F(DesktopWorkspaceTest, DuringTheQuitEveryCommandThatOpensADialogAnswersAsCancelled) {
  struct Case {
    std::string_view command;
    Json request;
  };
  // One row for each command that opens a dialog; the loops below run over all rows. The pick must
  // stay first, as the check on cancelled[0] relies on it.
  const Case cases[] = {
      {kWorkspaceCommand, {{"action", "pick_folder"}}},
  };
  // Like call(), but with the command taken from the row.
  const auto invoke = [&](const Case& c) -> Reply {
    auto reply = shell_.page.invoke("main", c.command, Json{{"request", c.request}}.dump());
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error().message);
    if (!reply) return {};
    return {reply->ok, Json::parse(reply->json)};
  };
  // What the page hears when the user cancels.
  std::vector<Reply> cancelled;
  // The answers to a real cancel are collected before the quit, as the yardstick for the answers
  // during it.
  for (const Case& c : cases) {
    shell_.dialogs->script_folder(std::nullopt);
    cancelled.push_back(invoke(c));
  }
  const std::size_t asked = shell_.dialogs->requests().size();
  // One dialog per row proves that each command does reach a dialog in normal running; without
  // that, the unchanged count at the end would show nothing.
  ASSERT_EQ(asked, std::size(cases));

  // The shared future can be copied into the shutdown hook, which waits on it for at most 30
  // seconds. If an assertion leaves the test early, destroying the promise also ends the wait.
  std::promise<void> drained;
  std::shared_future<void> drain = drained.get_future().share();
  // The quit stays under way, its windows hidden, until the test lets it end.
  shell_.fakes.services->on_shutdown = [drain] { (void)drain.wait_for(std::chrono::seconds(30)); };
  Seams seams = shell_.fakes.seams();
  seams.workspace = workspace_;
  fw::AppHandle app = shell_.app();
  // quit_app is run on the UI thread, and the log entry awaited next shows that the shutdown has
  // been entered before any request is sent.
  ASSERT_TRUE(app.run_on_ui_and_wait([&] { quit_app(app, seams); }));
  ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("services.shutdown_desktop_services"); }));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    shell_.dialogs->script_folder(dir_.path());  // the user's choice, had it been shown
    const Reply reply = invoke(cases[i]);
    EXPECT_EQ(reply.ok, cancelled[i].ok) << cases[i].request.dump();
    EXPECT_EQ(reply.value, cancelled[i].value) << cases[i].request.dump();
  }
  // The count is the real proof: the scripted folder was ready, so a dialog that had been opened
  // would have raised it.
  EXPECT_EQ(shell_.dialogs->requests().size(), asked) << "a dialog was asked for during the quit";
  EXPECT_EQ(cancelled[0].value, (Json{{"kind", "cancelled"}}));
  // Lets the held shutdown finish, so the harness can come down without waiting out the time
  // limit.
  drained.set_value();
}

// No caller check of the command's own: the framework's permission check is
// the gate, and a call it refuses reaches nothing of the workspace.
TEST_F(DesktopWorkspaceTest, ACallTheFrameworkRefusesOpensNoPickerAndRunsNothing) {
  // The permitted pick opens root 1, so the write below names a folder that is really open and can
  // be refused only because of who is calling.
  shell_.dialogs->script_folder(dir_.path());
  ASSERT_EQ(ok({{"action", "pick_folder"}})["rootId"], 1);
  // Leaves a second answer ready: a refused pick that got through after all would find a folder
  // and add to the dialog count.
  shell_.dialogs->script_folder(dir_.path());
  const Json write = {{"action", "write"}, {"rootId", 1}, {"path", "x.orlix"}, {"base64", ""}};
  const Json pick = {{"action", "pick_folder"}};

  // A sub-frame of the page, even one at the origin.
  fw::PageCallOptions frame{.frame_url = std::string(testing::kTestOrigin) + "/frame", .top_frame = false};
  // The frame's address has the right origin, so what sets this call apart is that it does not
  // come from the top frame.
  EXPECT_FALSE(call(pick, "main", frame).ok);
  EXPECT_FALSE(call(write, "main", frame).ok);
  // Another window at the origin.
  fw::WindowOptions options;
  // Same origin and a top frame, but a label other than "main", so the window itself is what
  // differs.
  options.label = "settings";
  options.url = std::string(testing::kTestOrigin) + "/workspace";
  auto made = shell_.app().run_on_ui_and_wait([&] { return shell_.app().create_window(options); });
  // Checks both layers: that the work ran on the UI thread, and that the window was created.
  ASSERT_TRUE(made && *made);
  EXPECT_FALSE(call(pick, "settings").ok);
  EXPECT_FALSE(call(write, "settings").ok);
  // Main on another origin.
  ASSERT_TRUE(shell_.app().get_window("main")->navigate("https://app.orlix.example.evil.test/workspace"));
  // Waits for the navigation to take effect, so the next calls come from the new page. Its host
  // starts with the whole of the permitted host name, which tells an exact origin match from a
  // mere prefix match.
  shell_.page.flush();
  EXPECT_FALSE(call(pick).ok);
  EXPECT_FALSE(call(write).ok);

  EXPECT_EQ(shell_.dialogs->requests().size(), 1u);  // only the first, allowed pick
  // Three signs that nothing ran: no further dialog, no counted write, and no file on disk, for
  // which access returns -1.
  EXPECT_EQ(write_sequence(), 0u);
  EXPECT_EQ(::access((dir_ / "x.orlix").c_str(), F_OK), -1);

  // Back at the permitted origin the very same write succeeds and the counter moves to 1. This
  // shows that the request was well formed and that the earlier 0 was a true reading.
  ASSERT_TRUE(shell_.app().get_window("main")->navigate(std::string(testing::kTestOrigin) + "/workspace"));
  shell_.page.flush();
  EXPECT_EQ(ok(write)["kind"], "saved");
  EXPECT_EQ(write_sequence(), 1u);
}

// Starts the harness with its own fakes and calls a separate real seam directly, past the
// dispatcher. load_workspace_state is not called on that seam, so it finds no state in the
// application.
TEST(DesktopWorkspaceSeamTest, WithoutTheStateEveryRequestIsUnavailable) {
  ShellHarness shell;
  ASSERT_TRUE(shell.start());
  auto workspace = make_desktop_workspace({});
  auto app = shell.app();
  const Json unavailable = record(workspace::kUnavailable, workspace::kStateUnavailableMessage);
  auto picked = workspace->pick_workspace_folder(app);
  ASSERT_FALSE(picked);
  // Rebuilds the page's record from the error, so code and message are compared together.
  EXPECT_EQ(record(picked.error().code, picked.error().message), unavailable);
  auto answer = workspace->handle_workspace_request(app, {.action = workspace::WorkspaceAction::list_recent});
  ASSERT_FALSE(answer);
  EXPECT_EQ(record(answer.error().code, answer.error().message), unavailable);
  // The missing state is noticed before the dialog is reached, so the user is not asked in vain.
  EXPECT_TRUE(shell.dialogs->requests().empty());
}

}  // namespace
}  // namespace orlix::app
