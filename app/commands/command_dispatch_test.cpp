// The native command dispatcher: argument reading before the trusted-caller
// check, the check again inside the blocking step, the fixed sentences when a
// step delivers nothing, and the bridge token command.
#include "app/commands/command_dispatch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "app/commands/trusted_caller.hpp"
#include "app/shell/shell_state.hpp"
#include "app/testing/shell_harness.hpp"
#include "core/base/poisonable.hpp"

namespace orlix::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ShellHarness;

// Reads the reply text as a value, so a sentence refusal compares as a JSON string and a record
// refusal as an object.
fw::Json parsed(const fw::IpcReply& reply) { return fw::Json::parse(reply.json); }

// The record shape that the local-file and workspace commands use for failures. The services,
// assistant, settings and bridge commands refuse with a bare JSON string instead, so a mix-up of
// the two shapes fails the comparison.
fw::Json file_error(std::string_view code, std::string_view message) {
  return fw::Json{{"code", code}, {"message", message}};
}

// Calls the dispatcher directly, as the framework would after its own check,
// from any window: the framework refuses untrusted pages before the
// dispatcher runs, so this is how the dispatcher's own order is seen.
class DirectCall {
 public:
  DirectCall(const fw::AppHandle& app, std::shared_ptr<fw::Window> window, std::string_view command,
             std::string_view args_json) {
    // The responder captures its own share of the slot rather than `this`, so a reply arriving
    // after this object has gone still has somewhere to land.
    auto slot = reply_;
    call_.emplace(fw::Invoke{.app = app,
                             .window = std::move(window),
                             .caller = {},
                             .command = std::string(command),
                             .args = fw::Args(std::string(command), std::string(args_json)),
                             .responder = fw::Responder([slot](fw::IpcReply r) { slot->complete(std::move(r)); }),
                             .authorization = {}});
  }
  // True means that the name was taken, not that the call succeeded: a malformed request also
  // gives true, and its refusal arrives through reply().
  bool dispatch(const CommandDispatcher& dispatcher) { return dispatcher.dispatch_command(*call_); }
  fw::IpcReply reply() {
    // A command may answer from another thread, so this waits. After ten seconds it records a
    // failure and returns a refusal whose text is still valid JSON, which lets parsed() in the
    // caller run without throwing.
    auto got = reply_->wait_for(std::chrono::seconds(10));
    EXPECT_TRUE(got.has_value());
    return got.value_or(fw::IpcReply{false, "\"no reply\""});
  }

 private:
  std::shared_ptr<fw::OneShot<fw::IpcReply>> reply_ = std::make_shared<fw::OneShot<fw::IpcReply>>();
  // Filled in the constructor body, once the slot is at hand. Answering moves the responder out of
  // the call, so one DirectCall serves one dispatch.
  std::optional<fw::Invoke> call_;
};

// Each test gets its own fixture object and with it a new harness, so call counts in the log and
// handlers set on the fakes do not carry over between tests.
class DispatchTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against a shell that did not start.
  void SetUp() override { ASSERT_TRUE(shell_.start()); }

  // Goes through the page in `main`, so the framework's own check applies, unlike with DirectCall.
  // An empty result means that the call was not delivered and fails the test; a command's refusal
  // is a delivered reply with ok false.
  fw::IpcReply invoke(std::string_view command, std::string_view args_json) {
    auto reply = shell_.page.invoke("main", command, args_json);
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error().message);
    return reply.value_or(fw::IpcReply{false, "\"no reply\""});
  }

  // Opens a second window that shows the deployed origin: it is not `main`.
  std::shared_ptr<fw::Window> other_window(std::string label, std::string url) {
    fw::WindowOptions options;
    options.label = std::move(label);
    options.url = std::move(url);
    // The window is made on the UI thread while the test waits. The result has two layers: `made`
    // is empty when the UI step gave nothing back, `*made` when the window could not be created.
    // Either one records a failure and yields null.
    auto made = shell_.app().run_on_ui_and_wait([&] { return shell_.app().create_window(options); });
    EXPECT_TRUE(made && *made);
    return made && *made ? **made : nullptr;
  }

  ShellHarness shell_;
};

TEST_F(DispatchTest, OnlyTheSevenExactNamesAreTaken) {
  CommandDispatcher dispatcher(shell_.fakes.seams());
  auto main = shell_.app().get_window("main");
  // Near misses of a real name: another case, a missing last letter, a trailing blank. Matching
  // that folds case, trims or accepts a prefix would take one of them.
  for (std::string_view name : {"Desktop_files", "desktop_file", "DESKTOP_FILES", "desktop_files ", "echo"}) {
    DirectCall call(shell_.app(), main, name, R"({"request":{"op":"poll"}})");
    EXPECT_FALSE(call.dispatch(dispatcher)) << name;
  }
  for (std::string_view name : kDesktopCommands) {
    DirectCall call(shell_.app(), main, name, "{}");
    EXPECT_TRUE(call.dispatch(dispatcher)) << name;
    // Every required key is missing; the bridge tool call has none and lists.
    EXPECT_EQ(call.reply().ok, name == kBridgeToolCommand) << name;
  }
}

TEST_F(DispatchTest, TheDeployedPageInMainReachesEachCommandsWork) {
  auto files = invoke("desktop_files", R"({"request":{"action":"poll"}})");
  EXPECT_TRUE(files.ok);
  EXPECT_EQ(parsed(files), (fw::Json{{"kind", "ok"}}));
  auto services = invoke("desktop_services", R"({"request":{"op":"status"}})");
  EXPECT_TRUE(services.ok);
  // Compared as text, not as a parsed value, so the order of the members and the explicit nulls
  // are pinned too.
  EXPECT_EQ(services.json,
            R"({"state":"off","enabled":false,"reason":null,"manifest":null,"resourceManifest":null,)"
            R"("services":{},"capabilities":[],"deviceId":null,"storedDevice":null})");
  auto ollama = invoke("desktop_ollama", R"({"id":"q-1","request":{"action":"models"}})");
  EXPECT_TRUE(ollama.ok);
  EXPECT_EQ(parsed(ollama), (fw::Json{{"answer", "42"}}));
  auto workspace = invoke("desktop_workspace", R"({"request":{"action":"pick_folder"}})");
  EXPECT_EQ(parsed(workspace), (fw::Json{{"kind", "picked"}}));
  auto settings = invoke("desktop_settings", R"({"request":{"operation":"set_enabled","enabled":true}})");
  EXPECT_TRUE(settings.ok);
  EXPECT_EQ(parsed(settings)["line"], "Off");
  // The reply's line reads "Off" although the request said true, so the log is what shows that the
  // value reached the bridge.
  EXPECT_TRUE(shell_.log->contains("bridge.set_bridge_enabled true"));
}

TEST_F(DispatchTest, AMalformedRequestGetsTheInvalidArgumentTextEvenFromAnUntrustedPage) {
  CommandDispatcher dispatcher(shell_.fakes.seams());
  // The address is the deployed one, so the refusals further down come from which window this is
  // and not from its origin.
  auto elsewhere = other_window("settings", "https://app.orlix.example/workspace");
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string_view want_prefix;
  };
  // The `{"id":7,"request":{}}` case is wrong in both arguments and must name `id`, because
  // arguments are read in parameter order and the first bad one ends the call. The others cover an
  // absent request, a wrong JSON type, an extra member and an unknown op.
  const Case cases[] = {
      {"desktop_files", R"({"request":{"nop":1}})", "invalid args `request` for command `desktop_files`: "},
      {"desktop_files", R"({})", "invalid args `request` for command `desktop_files`: "},
      {"desktop_services", R"({"request":[]})", "invalid args `request` for command `desktop_services`: "},
      {"desktop_ollama", R"({"id":7,"request":{}})", "invalid args `id` for command `desktop_ollama`: "},
      {"desktop_ollama", R"({"id":"q","request":null})", "invalid args `request` for command `desktop_ollama`: "},
      {"desktop_ollama", R"({"id":"q","request":{"action":"ask","model":"m","text":"t","history":[],"x":1}})",
       "invalid args `request` for command `desktop_ollama`: "},
      {"desktop_services", R"({"request":{"op":"refresh-session"}})",
       "invalid args `request` for command `desktop_services`: "},
  };
  for (const Case& c : cases) {
    DirectCall call(shell_.app(), elsewhere, c.command, c.args);
    ASSERT_TRUE(call.dispatch(dispatcher));
    const fw::IpcReply reply = call.reply();
    EXPECT_FALSE(reply.ok);
    // Reading the reply as a string is part of the test: had the caller check run first,
    // desktop_files would have answered with a record and get<std::string>() would throw. Only the
    // prefix is compared, which leaves the reader free in how it words the reason.
    EXPECT_THAT(parsed(reply).get<std::string>(), ::testing::StartsWith(std::string(c.want_prefix))) << c.args;
  }
  // Well-formed requests from the same caller meet the trusted-caller check.
  DirectCall files(shell_.app(), elsewhere, "desktop_files", R"({"request":{"action":"poll"}})");
  ASSERT_TRUE(files.dispatch(dispatcher));
  // The same caller now gets past the reader and is stopped by the check. The file command answers
  // with a record, the services and assistant commands with a plain sentence.
  EXPECT_EQ(parsed(files.reply()), file_error("forbidden", kLocalFilesCallerRefused));
  DirectCall services(shell_.app(), elsewhere, "desktop_services", R"({"request":{"op":"status"}})");
  ASSERT_TRUE(services.dispatch(dispatcher));
  EXPECT_EQ(parsed(services.reply()), fw::Json(kServicesCallerRefused));
  DirectCall ollama(shell_.app(), elsewhere, "desktop_ollama", R"({"id":"q","request":{"action":"cancel"}})");
  ASSERT_TRUE(ollama.dispatch(dispatcher));
  EXPECT_EQ(parsed(ollama.reply()), fw::Json(kServicesCallerRefused));
  // Both groups of calls ended before the blocking step, so neither seam was asked for anything.
  EXPECT_TRUE(shell_.log->calls_starting("files.handle").empty());
  EXPECT_TRUE(shell_.log->calls_starting("services.handle").empty());
}

// Every request is read from the call text, where the framework's parsed
// value would have kept one copy of a repeat; the seam is never reached.
TEST_F(DispatchTest, ARepeatedMemberInAnyRequestIsRefusedBeforeTheSeam) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string_view reason;
  };
  // Repeats are tried at three depths: the argument itself, a member of the request, and a member
  // of an object inside the `history` array. The cases without a repeat pin the reader's wording
  // for a negative u64, an unknown variant and a string where an object belongs.
  const Case cases[] = {
      {"desktop_files", R"({"request":{"action":"poll"},"request":{"action":"ready"}})",
       "duplicate field `request`"},
      {"desktop_files", R"({"request":{"action":"dismiss","token":"a","token":"b"}})", "duplicate field `token`"},
      {"desktop_workspace", R"({"request":{"action":"list_recent"},"request":{"action":"pick_folder"}})",
       "duplicate field `request`"},
      {"desktop_workspace", R"({"request":{"action":"list_recent","action":"pick_folder"}})",
       "duplicate field `action`"},
      {"desktop_workspace", R"({"request":{"action":"read","rootId":1,"path":"a.orlix","path":"b.orlix"}})",
       "duplicate field `path`"},
      {"desktop_workspace", R"({"request":{"action":"list","rootId":-1,"path":""}})",
       "invalid value: integer `-1`, expected u64"},
      {"desktop_services", R"({"request":{"op":"start","op":"stop"}})", "duplicate field `op`"},
      {"desktop_ollama", R"({"id":"q","request":{"action":"ask","history":[{"role":"user","role":"b"}]}})",
       "duplicate field `role`"},
      {"desktop_settings", R"({"request":{"operation":"get_state","operation":"set_enabled","enabled":true}})",
       "duplicate field `operation`"},
      {"desktop_settings", R"({"request":{"operation":"toggle"}})",
       "unknown variant `toggle`, expected `get_state` or `set_enabled`"},
      {"desktop_workspace", R"({"request":"list"})",
       "invalid type: string \"list\", expected internally tagged enum"},
  };
  for (const Case& c : cases) {
    auto reply = invoke(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.args;
    // The whole text is compared. The first case, for example, must give "invalid args `request`
    // for command `desktop_files`: duplicate field `request`".
    EXPECT_EQ(parsed(reply), fw::Json("invalid args `request` for command `" + std::string(c.command) + "`: " +
                                      std::string(c.reason)))
        << c.args;
  }
  EXPECT_TRUE(shell_.log->calls_starting("files.handle").empty());
  EXPECT_TRUE(shell_.log->calls_starting("files.pick").empty());
  EXPECT_TRUE(shell_.log->calls_starting("services.handle").empty());
  EXPECT_TRUE(shell_.log->calls_starting("services.relay").empty());
  EXPECT_TRUE(shell_.log->calls_starting("bridge.set_bridge_enabled").empty());
}

// What the services answer themselves (a refused id) never reaches the pool.
TEST_F(DispatchTest, AnOllamaCallTheServicesAnswerInTheTaskIsNotRelayed) {
  // The empty id is a well-formed string, so reading and the caller check both pass. The refusal
  // then comes from the row's in_task hook, which ends the call before a blocking step is queued.
  auto reply = invoke("desktop_ollama", R"({"id":"","request":{"action":"models"}})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(parsed(reply), fw::Json("Invalid Ollama request ID."));
  EXPECT_FALSE(shell_.log->contains("services.relay_ollama_request"));
}

// The question's slot is free before its page hears back, whether the relay
// answered, failed or threw, so the page's next question is let in.
TEST_F(DispatchTest, TheAssistantsSlotIsFreeBeforeThePageIsAnswered) {
  std::vector<bool> in_flight_during;
  // Runs inside the blocking step. The vector needs no lock, because invoke() returns after the
  // relay has ended and the test reads it later still.
  shell_.fakes.services->on_relay = [&](const fw::Json& frame) -> base::Result<fw::Json> {
    in_flight_during.push_back(shell_.fakes.services->question_in_flight());
    // A throw makes the step deliver nothing, so the page gets the row's fixed sentence. The
    // failure on the next line is an ordinary answer and keeps its own text.
    if (frame["id"] == "q-throws") throw std::runtime_error("worker gone");
    if (frame["id"] == "q-fails") return base::fail("Desktop worker exited.");
    // Echoing the frame lets the reply show exactly what was sent to the worker.
    return frame;
  };
  auto answered = invoke("desktop_ollama", R"({"id":"q-1","request":{"action":"test","model":"m"}})");
  // Holds without waiting because after_step runs before the answer is sent. With those two
  // swapped, this line would race with the release of the slot.
  EXPECT_FALSE(shell_.fakes.services->question_in_flight());
  EXPECT_EQ(answered.json,
            R"({"protocolVersion":1,"id":"q-1","op":"ollama","request":{"action":"test","model":"m"}})");
  EXPECT_EQ(parsed(invoke("desktop_ollama", R"({"id":"q-fails","request":{"action":"models"}})")),
            fw::Json("Desktop worker exited."));
  EXPECT_FALSE(shell_.fakes.services->question_in_flight());
  EXPECT_EQ(parsed(invoke("desktop_ollama", R"({"id":"q-throws","request":{"action":"models"}})")),
            fw::Json(kOllamaStopped));
  EXPECT_FALSE(shell_.fakes.services->question_in_flight());
  // Proves that the slot was really taken during all three relays; without this, the false
  // readings above would also pass if it were never taken at all.
  EXPECT_EQ(in_flight_during, (std::vector<bool>{true, true, true}));
}

TEST_F(DispatchTest, MainOnAnotherOriginIsRefused) {
  CommandDispatcher dispatcher(shell_.fakes.seams());
  auto main = shell_.app().get_window("main");
  // The new host begins with the deployed host's full name and goes on, so a check that compared
  // just the start of the address would let it in. The window is still `main`, which leaves the
  // origin as the reason for the refusal.
  ASSERT_TRUE(main->navigate("https://app.orlix.example.evil.test/workspace"));
  shell_.page.flush();
  DirectCall files(shell_.app(), main, "desktop_files", R"({"request":{"action":"poll"}})");
  ASSERT_TRUE(files.dispatch(dispatcher));
  EXPECT_EQ(parsed(files.reply()), file_error("forbidden", kLocalFilesCallerRefused));
}

// The page navigates away after the task's check and before the blocking
// step runs: the step checks again and refuses.
TEST(DispatchRaceTest, AWindowThatLeavesTheOriginBeforeTheBlockingStepIsRefused) {
  // One thread in each pool makes the order certain: a single held job blocks the commands' steps,
  // and a marker task cannot overtake the command's task.
  ShellHarness shell({.runtime = fw::RuntimeOptions{.task_threads = 1, .blocking_threads = 1}});
  ASSERT_TRUE(shell.start());
  auto app = shell.app();

  for (std::string_view command : {"desktop_files", "desktop_services"}) {
    std::promise<void> gate;
    // Occupies the one blocking thread until the gate opens, so the command's step has to queue
    // behind it.
    auto held = app.runtime().spawn_blocking([opened = gate.get_future().share()] { opened.wait(); });
    // Must not wait for the reply here: the gate opens further down, so a blocking invoke would
    // hold up the very line that releases the step.
    auto reply = shell.page.invoke_async("main", command,
                                         command == "desktop_files" ? R"({"request":{"action":"poll"}})"
                                                                    : R"({"request":{"op":"status"}})");
    ASSERT_TRUE(reply);
    // The task pool has one thread: once this marker ran, the command's task
    // has passed its check and queued its blocking step behind the gate.
    std::promise<void> marker;
    ASSERT_TRUE(app.runtime().spawn([&] { marker.set_value(); }));
    marker.get_future().wait();
    // Falls between the two checks: the one in the task has passed, the one at the start of the
    // blocking step has not run yet.
    ASSERT_TRUE(app.get_window("main")->navigate("https://elsewhere.example/"));
    gate.set_value();
    auto answer = (*reply)->wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    if (command == "desktop_files") {
      // The second check sends the same refusal as the first, so the page cannot tell at which
      // point it was turned away.
      EXPECT_EQ(parsed(*answer), file_error("forbidden", kLocalFilesCallerRefused));
    } else {
      EXPECT_EQ(parsed(*answer), fw::Json(kServicesCallerRefused));
    }
    // Back to the deployed origin for the next round. Otherwise the second command would be
    // refused by its first check and the race would go untested.
    ASSERT_TRUE(app.get_window("main")->navigate("https://app.orlix.example/workspace"));
    shell.page.flush();
  }
  // The steps did run on the pool, but they returned at their own check before calling the seam.
  EXPECT_TRUE(shell.log->calls_starting("files.handle").empty());
  EXPECT_TRUE(shell.log->calls_starting("services.handle").empty());
}

TEST_F(DispatchTest, AnOllamaAnswerIsDroppedWhenThePageLeftDuringTheRelay) {
  shell_.fakes.services->on_relay = [this](const fw::Json&) -> base::Result<fw::Json> {
    (void)shell_.app().get_window("main")->navigate("https://elsewhere.example/");
    // This value must not appear in the reply, although the relay itself succeeds.
    return fw::Json{{"answer", "secret"}};
  };
  auto reply = invoke("desktop_ollama", R"({"id":"q-1","request":{"action":"models"}})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(parsed(reply), fw::Json(kServicesCallerRefused));
  // Shows that the relay ran, so the refusal came from the check after the step and not from one
  // of the two before it.
  EXPECT_TRUE(shell_.log->contains("services.relay_ollama_request"));
}

TEST_F(DispatchTest, AFailedBlockingStepGetsItsFixedSentenceAndLeavesTheLockPoisoned) {
  auto state = std::make_shared<base::Poisonable<int>>(0);
  // The throw unwinds through the live guard, which is what poisons the lock. The half-made change
  // of the value to 1 stays behind, and that is why later users must be told.
  auto throw_under_lock = [state](const files::FilesRequest&) -> base::RecordResult<fw::Json> {
    auto guard = state->lock();
    if (!guard) return base::fail_record("unavailable", "Local files are unavailable.");
    **guard = 1;
    throw std::runtime_error("disk vanished half-way");
  };
  shell_.fakes.files->on_files_request = throw_under_lock;
  auto files = invoke("desktop_files", R"({"request":{"action":"commit_write","writeToken":"w"}})");
  EXPECT_FALSE(files.ok);
  // The page gets the fixed sentence in the command's record shape; the exception's own text does
  // not reach it.
  EXPECT_EQ(parsed(files), file_error("unavailable", kFilesDidNotFinish));
  EXPECT_TRUE(state->poisoned());

  shell_.fakes.files->on_workspace_request =
      [](const workspace::WorkspaceRequest&) -> base::RecordResult<fw::Json> {
    throw std::runtime_error("picker crashed");
  };
  // The same handler throws for both workspace calls, yet the sentences differ: did_not_finish is
  // given the arguments and can choose by action, here the picker's text for pick_folder and the
  // folder's text for list.
  EXPECT_EQ(parsed(invoke("desktop_workspace", R"({"request":{"action":"pick_folder"}})")),
            file_error("unavailable", kPickerDidNotFinish));
  EXPECT_EQ(parsed(invoke("desktop_workspace", R"({"request":{"action":"list","rootId":1,"path":""}})")),
            file_error("unavailable", kFolderDidNotFinish));

  // This handler returns a plain status with no room for an error, so a throw is its way to
  // deliver nothing.
  shell_.fakes.services->on_services_request = [](const services::ServicesRequest&) -> services::ServicesStatus {
    throw std::runtime_error("supervisor gone");
  };
  EXPECT_EQ(parsed(invoke("desktop_services", R"({"request":{"op":"stop"}})")), fw::Json(kServicesDidNotAnswer));
  shell_.fakes.services->on_relay = [](const fw::Json&) -> base::Result<fw::Json> {
    throw std::runtime_error("worker gone");
  };
  EXPECT_EQ(parsed(invoke("desktop_ollama", R"({"id":"q","request":{"action":"models"}})")),
            fw::Json(kOllamaStopped));

  // Stays set to the end of the test, so the settings, tool and token calls below all meet the
  // crash.
  shell_.fakes.bridge->crash = true;
  EXPECT_EQ(parsed(invoke("desktop_settings", R"({"request":{"operation":"get_state"}})")),
            fw::Json(kSettingsUnreadable));
  EXPECT_EQ(parsed(invoke("desktop_call_bridge_tool", "{}")), fw::Json(kBridgeDidNotAnswer));

  // A store that never came back leaves the address and the token state as
  // they were: nothing is known to be stored.
  const auto base_before = shell_.app().state<Shell>()->settings().snapshot()->baseUrl;
  auto token = invoke("desktop_store_bridge_token", R"({"token":"t","baseUrl":"https://bridge.example"})");
  EXPECT_FALSE(token.ok);
  EXPECT_EQ(parsed(token), fw::Json(kTokenNotStored));
  // The store was attempted, so the refusal is not one of the argument checks made before it.
  EXPECT_TRUE(shell_.log->contains("bridge.store_bridge_token"));
  EXPECT_TRUE(shell_.fakes.bridge->stored_tokens().empty());
  EXPECT_EQ(shell_.app().state<Shell>()->settings().snapshot()->baseUrl, base_before);
  EXPECT_TRUE(shell_.log->calls_starting("bridge.emit_token_state").empty());
}

TEST_F(DispatchTest, ASecondRequestAfterAPoisonedStepSeesTheOwnersUnavailableAnswer) {
  auto state = std::make_shared<base::Poisonable<int>>(0);
  shell_.fakes.files->on_files_request = [state](const files::FilesRequest&) -> base::RecordResult<fw::Json> {
    auto guard = state->lock();
    // The first request finds the lock sound and throws while holding it; the second gets no guard
    // and returns this record instead.
    if (!guard) return base::fail_record("unavailable", "Local files are unavailable.");
    throw std::runtime_error("crash");
  };
  (void)invoke("desktop_files", R"({"request":{"action":"poll"}})");
  // The code is "unavailable" in both rounds, so the message tells them apart: the owner's own
  // text means that the step returned normally, where the first round got the fixed sentence.
  EXPECT_EQ(parsed(invoke("desktop_files", R"({"request":{"action":"poll"}})")),
            file_error("unavailable", "Local files are unavailable."));
}

TEST_F(DispatchTest, ValuesThatAreNotUtf8FailWithTheWritersText) {
  shell_.fakes.files->on_files_request = [](const files::FilesRequest&) -> base::RecordResult<fw::Json> {
    // The byte C3 opens a two-byte UTF-8 sequence and nothing follows it, so the value cannot be
    // written as JSON.
    return fw::Json{{"name", std::string("bad \xC3")}};
  };
  auto reply = invoke("desktop_files", R"({"request":{"action":"poll"}})");
  EXPECT_FALSE(reply.ok);
  // The handler succeeded, but Answer::send found that the value could not be written and rejected
  // with the writer's text. That text is a plain string even for a command whose failures are
  // otherwise records.
  EXPECT_THAT(parsed(reply).get<std::string>(), HasSubstr("UTF-8"));
}

TEST_F(DispatchTest, BridgeToolWithoutOrWithNullToolListsTheTools) {
  EXPECT_TRUE(invoke("desktop_call_bridge_tool", "{}").ok);
  EXPECT_TRUE(invoke("desktop_call_bridge_tool", R"({"tool":null,"arguments":null})").ok);
  EXPECT_TRUE(invoke("desktop_call_bridge_tool", R"({"tool":"read_beams","arguments":{"ids":[1]}})").ok);
  // An absent tool and a null tool leave the same log entry, so the bridge cannot tell them apart.
  // The arguments object arrives as compact JSON.
  EXPECT_THAT(shell_.log->calls_starting("bridge.call_bridge_tool"),
              ElementsAre("bridge.call_bridge_tool <list> <none>", "bridge.call_bridge_tool <list> <none>",
                          "bridge.call_bridge_tool read_beams {\"ids\":[1]}"));
  // Refused before the bridge hears of it: another type, or a name given twice
  // (which a lenient reading would take as its last value).
  for (const std::string_view refused :
       {R"({"tool":5})", R"({"tool":"a","tool":"read_beams"})", R"({"tool":"t","arguments":{"k":1,"k":2}})"}) {
    auto bad = invoke("desktop_call_bridge_tool", refused);
    EXPECT_FALSE(bad.ok) << refused;
    EXPECT_THAT(parsed(bad).get<std::string>(), ::testing::StartsWith("invalid args `")) << refused;
  }
  EXPECT_EQ(parsed(invoke("desktop_call_bridge_tool", R"({"tool":"a","tool":"b"})")).get<std::string>(),
            "invalid args `tool` for command `desktop_call_bridge_tool`: duplicate field `tool`");
  // Still the three calls from the start of the test: the four refused ones added nothing.
  EXPECT_EQ(shell_.log->calls_starting("bridge.call_bridge_tool").size(), 3u);
}

// Every command's arguments pass one depth limit before the command's own
// reader; a call nested far past it is answered, not followed down.
TEST_F(DispatchTest, ArgumentsNestedPastTheLimitGetTheInvalidArgumentText) {
  // Puts arrays inside arrays behind an opening such as `{"request":` and closes the object. Two
  // levels give `{"request":[[]]}`.
  const auto nested = [](std::string_view head, std::size_t levels) {
    return std::string(head) + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  struct Case {
    std::string_view command;
    std::string_view head;
    std::string_view key;
  };
  // `key` is the argument that holds the nesting and the one the refusal must name. The `extra`
  // case shows that the limit also covers a member beside the token and the address.
  const Case cases[] = {
      {"desktop_settings", R"({"request":)", "request"},
      {"desktop_call_bridge_tool", R"({"tool":"read_beams","arguments":)", "arguments"},
      {"desktop_call_bridge_tool", R"({"tool":)", "tool"},
      {"desktop_store_bridge_token", R"({"token":"t","baseUrl":"https://o.example","extra":)", "extra"},
      {"desktop_store_bridge_token", R"({"token":"t","baseUrl":)", "baseUrl"},
      {"desktop_ollama", R"({"id":"r1","request":)", "request"},
      {"desktop_files", R"({"request":)", "request"},
      {"desktop_workspace", R"({"request":)", "request"},
      {"desktop_services", R"({"request":)", "request"},
  };
  for (const Case& c : cases) {
    // The small depth is simply over the limit; the large one is deep enough that a reader calling
    // itself once per level could run out of stack.
    for (std::size_t levels : {std::size_t{1000}, std::size_t{100000}}) {
      auto reply = invoke(c.command, nested(c.head, levels));
      EXPECT_FALSE(reply.ok) << c.command << levels;
      EXPECT_EQ(parsed(reply), fw::Json("invalid args `" + std::string(c.key) + "` for command `" +
                                        std::string(c.command) + "`: the arguments nest deeper than 256 levels"))
          << c.command << levels;
    }
  }
  // Up to the limit the command reads the value as it reads any other.
  EXPECT_TRUE(invoke("desktop_call_bridge_tool", nested(R"({"tool":"read_beams","arguments":)", 255)).ok);
  EXPECT_THAT(shell_.log->calls_starting("bridge.call_bridge_tool"),
              ElementsAre("bridge.call_bridge_tool read_beams " + std::string(255, '[') + std::string(255, ']')));
  EXPECT_TRUE(shell_.log->calls_starting("bridge.set_bridge_enabled").empty());
  EXPECT_TRUE(shell_.log->calls_starting("files.handle").empty());
}

TEST_F(DispatchTest, StoreBridgeTokenChecksTokenThenAddress) {
  struct Case {
    std::string_view args;
    std::optional<std::string_view> refusal;  // none: stored
  };
  const Case cases[] = {
      {R"({"token":"  \t ","baseUrl":"https://bridge.example"})", kNoTokenToStore},
      {R"({"token":"","baseUrl":""})", kNoTokenToStore},
      {R"({"token":"t","baseUrl":""})", kNotABridgeAddress},
      {R"({"token":"t","baseUrl":"HTTPS://bridge.example"})", kNotABridgeAddress},
      {R"({"token":"t","baseUrl":"ftp://bridge.example"})", kNotABridgeAddress},
      {R"({"token":"t","baseUrl":"http://bridge.example"})", kNotABridgeAddress},
      {R"({"token":"t","baseUrl":"http://localhost.evil.test:8080"})", kNotABridgeAddress},
      {R"({"token":"t","baseUrl":"https://"})", kNotABridgeAddress},
      {R"({"token":"t","baseUrl":"https://exa mple.com"})", kNotABridgeAddress},
      {R"({"token":"t","baseUrl":"http://localhost:8080/api"})", std::nullopt},
      {R"({"token":"t","baseUrl":"http://127.0.0.1:9"})", std::nullopt},
      {R"({"token":"t","baseUrl":"http://[::1]:9"})", std::nullopt},
      {R"({"token":"t","baseUrl":"https://bridge.example"})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto reply = invoke("desktop_store_bridge_token", c.args);
    if (c.refusal) {
      EXPECT_FALSE(reply.ok) << c.args;
      EXPECT_EQ(parsed(reply), fw::Json(*c.refusal)) << c.args;
    } else {
      EXPECT_TRUE(reply.ok) << c.args << " " << reply.json;
      // A successful store has nothing to report, and the page receives a JSON null.
      EXPECT_EQ(reply.json, "null");
    }
  }
  // Four cases carry no refusal, and each stored one token and announced the state once. The nine
  // refused ones did neither.
  EXPECT_EQ(shell_.fakes.bridge->stored_tokens().size(), 4u);
  EXPECT_EQ(shell_.log->calls_starting("bridge.emit_token_state").size(), 4u);
}

TEST_F(DispatchTest, StoreBridgeTokenStoresTrimmedValuesAndPassesTheStoresError) {
  // The raw literal leaves the escapes to the JSON reader, so the token arrives with an
  // ideographic space in front and a line break behind. Trimming must therefore know more than
  // ASCII blanks.
  auto reply = invoke("desktop_store_bridge_token",
                      R"({"token":"\u3000 secret-1 \n","baseUrl":"  https://bridge.example/base  "})");
  EXPECT_TRUE(reply.ok);
  EXPECT_THAT(shell_.fakes.bridge->stored_tokens(), ElementsAre("secret-1"));
  EXPECT_EQ(shell_.app().state<Shell>()->settings().snapshot()->baseUrl, "https://bridge.example/base");
  // The token goes to the credential store only.
  EXPECT_EQ(reply.json.find("secret"), std::string::npos);

  shell_.fakes.bridge->token_store_error = "The keyring is locked.";
  auto refused = invoke("desktop_store_bridge_token", R"({"token":"t2","baseUrl":"https://other.example"})");
  // Unlike a crash, an error that the store returns reaches the page in its own words.
  EXPECT_EQ(parsed(refused), fw::Json("The keyring is locked."));
  // The address is saved only along with a stored token, so the failed attempt leaves the earlier
  // one in place.
  EXPECT_EQ(shell_.app().state<Shell>()->settings().snapshot()->baseUrl, "https://bridge.example/base");

  auto missing = invoke("desktop_store_bridge_token", R"({"token":"t"})");
  // The store's error is still set, but the missing argument is reported because reading comes
  // first.
  EXPECT_THAT(parsed(missing).get<std::string>(), ::testing::StartsWith("invalid args `baseUrl`"));
}

}  // namespace
}  // namespace orlix::app
