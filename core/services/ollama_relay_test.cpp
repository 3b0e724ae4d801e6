// The assistant relay with real Node.js workers in Ollama-only mode and a
// fake model server on loopback.

#include "core/services/ollama_relay.hpp"

#include <poll.h>

#include <gtest/gtest.h>

#include <future>

#include "core/services/bundle_verification.hpp"
#include "core/services/reply_wait.hpp"
#include "core/services/testing_worker.hpp"
#include "platform/pidfd_compat_posix.hpp"
#include "platform/process.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/process_alive.hpp"

namespace orlix::services {
namespace {

using namespace std::chrono_literals;
using testing::WorkerBundle;
using Admitted = std::variant<base::Result<Json>, OllamaTicket>;

// A small valid question; tests that need another size or wording change only the text.
OllamaRequest ask(std::string text = "why?") {
  return {.action = OllamaAction::ask, .model = "llama", .text = std::move(text), .history = {{Turn::Role::user, "hi"}}};
}

class OllamaRelayTest : public ::testing::Test {
 protected:
  // Writing to a worker that has already exited would otherwise end the whole test process with
  // SIGPIPE.
  static void SetUpTestSuite() { platform::ignore_sigpipe(); }

  // Builds a new bundle and relay, so a test may call it several times and read only the latest
  // worker's records. `change` runs after the defaults are set and can replace each of them,
  // including the hooks and the reply limit.
  void make(const std::string& scenario = R"({"ops": {"ollama": [{"askModelServer": true}]}})",
            std::function<void(AssistantSetup&)> change = nullptr) {
    ollama_.reset();
    nlohmann::ordered_json s = nlohmann::ordered_json::parse(scenario);
    s["modelServer"] = server_.origin() + "/api/ask";
    bundle_ = std::make_unique<WorkerBundle>(s.dump());
    bundle_->write();
    AssistantSetup setup{
        .resource_folder = [this] { return std::optional<std::string>(bundle_->resources()); },
        .runtime = WorkerBundle::runtime_options(),
        .environment = [] {
          // The proxy names come in both upper and lower case to show that case does not matter
          // when they are dropped.
          return std::vector<std::string>{"HTTP_PROXY=h", "https_proxy=s", "NO_PROXY=n", "ALL_PROXY=a",
                                          "TEMP=/t",      "SystemRoot=C:\\W", "PATH=/usr/bin"};
        },
    };
    if (change) change(setup);
    ollama_ = std::make_unique<Ollama>(std::move(setup));
  }

  // Follows the order callers must keep: admit, relay, then release before the answer is used. An
  // answer given by admit() itself is returned without a relay.
  base::Result<Json> run(const std::string& id, const OllamaRequest& request) {
    Admitted admitted = ollama_->admit(id, request);
    if (auto* answer = std::get_if<base::Result<Json>>(&admitted)) return *answer;
    OllamaTicket ticket = std::get<OllamaTicket>(std::move(admitted));
    auto outcome = ollama_->relay(ticket);
    ticket.release();
    return outcome;
  }

  orlix::testing::LoopbackServer server_;
  std::unique_ptr<WorkerBundle> bundle_;
  std::unique_ptr<Ollama> ollama_;
};

TEST_F(OllamaRelayTest, AQuestionReachesTheModelServerAndItsAnswerThePage) {
  server_.on("POST", "/api/ask", [](const auto&) { return orlix::testing::Response{.body = R"({"answer":"42","n":[1]})"}; });
  make();
  const auto answer = run("q-1", ask());
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->dump(), R"({"answer":"42","n":[1]})");
  const auto posted = server_.wait_for([](const auto& r) { return r.method == "POST"; });
  ASSERT_TRUE(posted);
  // Compared as text, so the order of the members is checked as well as their values.
  EXPECT_EQ(posted->body, R"({"action":"ask","model":"llama","text":"why?","history":[{"role":"user","text":"hi"}]})");
  // Exactly one frame is expected, which also shows that no bootstrap frame came before the
  // question.
  EXPECT_EQ(bundle_->frames_received(),
            (std::vector<std::string>{R"({"protocolVersion":1,"id":"q-1","op":"ollama","request":{"action":"ask",)"
                                      R"("model":"llama","text":"why?","history":[{"role":"user","text":"hi"}]}})"}));
  const nlohmann::json env = bundle_->record("start").at(0)["env"];
  // The whole object is compared, so a proxy variable or PATH reaching the worker would fail here.
  // The runtime root is compared with itself: its value is left open.
  EXPECT_EQ(env, (nlohmann::json{{"ORLIX_DESKTOP_OLLAMA_ONLY", "1"},
                                 {"ORLIX_DESKTOP_RUNTIME_ROOT", env["ORLIX_DESKTOP_RUNTIME_ROOT"]},
                                 {"SystemRoot", "C:\\W"},
                                 {"TEMP", "/t"}}));
  EXPECT_FALSE(orlix::testing::process_alive(bundle_->record("start").at(0)["pid"])) << "killed after its reply";
  EXPECT_FALSE(ollama_->in_flight());
}

TEST_F(OllamaRelayTest, AnswersWithoutAWorker) {
  make();
  // One byte over the limit of 80.
  EXPECT_EQ(run(std::string(81, 'a'), ask()).error().message, kInvalidOllamaId);
  // The underscore is outside the allowed set, and the id is checked before the action, so even a
  // cancel is refused.
  EXPECT_EQ(run("a_b", {.action = OllamaAction::cancel}).error().message, kInvalidOllamaId);
  EXPECT_TRUE(run("nothing-runs", {.action = OllamaAction::cancel}).value().is_null());
  // 61,440 bytes: refused before verification and spawn (the bundle is broken
  // to show that nothing looked at it).
  bundle_->layout().file("kernel/pyodide.asm.js").listed_size = 1;
  bundle_->write();
  OllamaRequest big = ask();
  big.text.clear();
  // The frame's size with an empty text. Each 't' adds one byte because it needs no escaping: with
  // a base of 100, 61,340 of them make exactly 61,440.
  const std::size_t base = ollama_frame("q", ollama_request_json(big)).dump().size();
  big.text = std::string(kMaxOllamaFrameBytes - base, 't');
  EXPECT_EQ(run("q", big).error().message, kConversationTooLarge);
  big.text.pop_back();
  EXPECT_EQ(run("q", big).error().message, kSizeMismatch) << "61,439 bytes go on to verification";
  // Verification failed on the broken bundle, so neither size got as far as a worker.
  EXPECT_TRUE(bundle_->record("start").empty());
}

TEST_F(OllamaRelayTest, OneQuestionAtATime) {
  make();
  // The ticket is never relayed; holding it is enough to keep the slot taken, so this test needs
  // no worker.
  Admitted first = ollama_->admit("first", ask());
  ASSERT_TRUE(std::holds_alternative<OllamaTicket>(first));
  Admitted second = ollama_->admit("second", ask());
  ASSERT_TRUE(std::holds_alternative<base::Result<Json>>(second));
  EXPECT_EQ(std::get<base::Result<Json>>(second).error().message, kOllamaInFlight);
  // A cancel with another id leaves the first alone.
  EXPECT_TRUE(run("other", {.action = OllamaAction::cancel}).value().is_null());
  EXPECT_EQ(std::get<OllamaTicket>(first).cancel_word().load(), 0u);
  { OllamaTicket dropped = std::get<OllamaTicket>(std::move(first)); }
  EXPECT_FALSE(ollama_->in_flight()) << "a dropped ticket empties the slot";
  // The temporary ticket is destroyed at the end of this statement and empties the slot again.
  EXPECT_TRUE(std::holds_alternative<OllamaTicket>(ollama_->admit("third", ask())));
}

TEST_F(OllamaRelayTest, ACancelDuringTheWaitEndsItWithinASlice) {
  // The delay is far longer than the 10 s allowed below, so only the cancel can explain an early
  // end.
  server_.on("POST", "/api/ask", [](const auto&) { return orlix::testing::Response{.body = "{}", .delay = 120s}; });
  make();
  Admitted admitted = ollama_->admit("q", ask());
  OllamaTicket ticket = std::get<OllamaTicket>(std::move(admitted));
  // relay() blocks, so it gets its own thread. It uses the ticket by reference, which is why the
  // ticket is released only after get() has returned.
  auto relayed = std::async(std::launch::async, [&] { return ollama_->relay(ticket); });
  // Once the POST has arrived, the worker is surely running and its reply is still to come. A
  // cancel sent sooner could be seen before the spawn, and there would be no start record to read
  // below.
  ASSERT_TRUE(server_.wait_for([](const auto& r) { return r.method == "POST"; }, 60s));
  const auto cancelled_at = std::chrono::steady_clock::now();
  ollama_->cancel_ollama_request("q");
  EXPECT_EQ(relayed.get().error().message, kOllamaCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 10s);
  EXPECT_FALSE(orlix::testing::process_alive(bundle_->record("start").at(0)["pid"]));
  ticket.release();
  server_.release_delays();
}

TEST_F(OllamaRelayTest, ACancelSeenAfterTheReplyStillWins) {
  // The hook cancels between the end of the wait and the last check of the word, a moment that
  // timing alone could not hit reliably. With no id given, the cancel applies to whichever request
  // is in flight.
  make(R"({"ops": {"ollama": [{"reply": {"result": 1}}]}})",
       [this](AssistantSetup& setup) { setup.after_reply = [this] { ollama_->cancel_ollama_request(std::nullopt); }; });
  EXPECT_EQ(run("q", ask()).error().message, kOllamaCancelled);
  EXPECT_EQ(bundle_->frames_received().size(), 1u) << "the worker did answer";

  // Asked before the worker starts: no worker at all.
  make();
  Admitted admitted = ollama_->admit("q", ask());
  OllamaTicket ticket = std::get<OllamaTicket>(std::move(admitted));
  // The word is already set when relay() begins; the bundle is still verified, but the check after
  // that returns before the spawn.
  ollama_->cancel_ollama_request("q");
  EXPECT_EQ(ollama_->relay(ticket).error().message, kOllamaCancelled);
  EXPECT_TRUE(bundle_->record("start").empty());
}

TEST_F(OllamaRelayTest, ReplyFailures) {
  // The second and third cases fail the "ok" and "id" checks in turn. The fourth passes both and
  // fails only for want of a "result". The last two never yield a reply to judge: the worker
  // exits, or writes something that is no frame.
  const struct {
    const char* scenario;
    std::string_view want;
  } cases[] = {
      {R"({"ops": {"ollama": [{"reply": {"result": {"error": "model not found"}}}]}})", "model not found"},
      {R"({"ops": {"ollama": [{"reply": {"ok": false, "result": 1}}]}})", kOllamaRefused},
      {R"({"ops": {"ollama": [{"reply": {"id": "other", "result": 1}}]}})", kOllamaRefused},
      {R"({"ops": {"ollama": [{"reply": {}}]}})", kOllamaNoResult},
      {R"({"ops": {"ollama": [{"exit": 0}]}})", kWorkerExited},
      {R"({"ops": {"ollama": [{"write": "nonsense\n"}]}})", kInvalidFrame},
  };
  for (const auto& c : cases) {
    // A new bundle for each case makes start record 0 below belong to this case's worker.
    make(c.scenario);
    const auto outcome = run("q", ask());
    ASSERT_FALSE(outcome.has_value()) << c.scenario;
    EXPECT_EQ(outcome.error().message, c.want) << c.scenario;
    EXPECT_FALSE(orlix::testing::process_alive(bundle_->record("start").at(0)["pid"]));
  }
  // The limit covers writing the frame as well as the wait, so a hanging worker costs the test
  // little time.
  make(R"({"ops": {"ollama": [{"hang": true}]}})", [](AssistantSetup& setup) { setup.reply_limit = 200ms; });
  EXPECT_EQ(run("q", ask()).error().message, kResponseTimedOut);
  // The worker may not even have got as far as its record in that time.
  for (const auto& start : bundle_->record("start")) EXPECT_FALSE(orlix::testing::process_alive(start["pid"]));
}

TEST_F(OllamaRelayTest, APoisonedLockIsBusyForGood) {
  bool poison = true;
  make("{}", [&](AssistantSetup& setup) {
    setup.while_locked = [&] {
      if (poison) throw std::runtime_error("failed under the lock");
    };
  });
  // The hook throws while admit() holds the guard, which leaves the lock poisoned.
  EXPECT_THROW(ollama_->admit("q", ask()), std::runtime_error);
  // With the hook harmless again, the kOllamaBusy below can only come from the poisoned lock.
  poison = false;
  EXPECT_EQ(std::get<base::Result<Json>>(ollama_->admit("q", ask())).error().message, kOllamaBusy);
  // The cancel cannot take the lock either, but it returns quietly and admit() answers null
  // regardless.
  EXPECT_TRUE(run("q", {.action = OllamaAction::cancel}).value().is_null()) << "a cancel still answers null";
}

}  // namespace
}  // namespace orlix::services
