// IPC through the headless backend: identity, refusals, responder, arguments.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "framework/app/app.hpp"
#include "framework/headless/headless_driver.hpp"
#include "framework/headless/headless_run.hpp"
#include "framework/headless/test_support.hpp"

namespace orlix::fw {
namespace {

using testing::kLocalUrl;
using testing::kRemoteUrl;

// Exercises the path of a page's command: the authority admits or refuses the caller, the handler
// takes or declines the call, and a responder sends the answer back. Each fixture test passes its
// own handler to start(), which opens two local windows, and then calls commands through the
// driver and compares the reply text. Refusals arrive as JSON strings, so expected messages go
// through this helper to gain the same quotes and escapes. A handler returns true once it has
// taken a call, and the answer may come later from another thread.
std::string json_text(std::string_view s) { return Json(std::string(s)).dump(); }

// The backend is shared by the driver and the run, so the driver's calls arrive at the app that
// start() launched. Call start() before invoking anything.
class IpcTest : public ::testing::Test {
 protected:
  void start(InvokeHandler handler) {
    AppBuilder builder;
    builder.invoke_handler(std::move(handler)).setup([](AppHandle& app) -> base::Result<void> {
      WindowOptions main;
      main.label = "main";
      main.url = kLocalUrl;
      ORLIX_TRY_VOID(app.create_window(main));
      WindowOptions settings;
      settings.label = "settings";
      settings.url = kLocalUrl;
      ORLIX_TRY_VOID(app.create_window(settings));
      return {};
    });
    run_.emplace(std::move(builder), testing::test_context(), backend_);
    ASSERT_TRUE(run_->started());
  }

  std::shared_ptr<HeadlessBackend> backend_ = std::make_shared<HeadlessBackend>();
  HeadlessDriver page_{backend_};
  std::optional<HeadlessRun> run_;
};

// The message claims another window, a foreign address and a non-local origin. None of it may show
// up in the caller the handler sees.
TEST_F(IpcTest, CallerIdentityComesFromTheBackendNotTheMessage) {
  std::mutex m;
  std::optional<acl::Caller> seen;
  start([&](Invoke& call) {
    // The handler writes what the test thread later reads, so both sides take the mutex.
    std::lock_guard lock(m);
    seen = call.caller;
    call.responder.resolve(nullptr);
    return true;
  });
  auto reply = page_.invoke("main", "echo",
                            R"({"window":"settings","url":"https://evil.example/","local":false})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok) << reply->json;
  std::lock_guard lock(m);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->window_label, "main");
  EXPECT_EQ(seen->webview_label, "main");
  EXPECT_EQ(seen->url, kLocalUrl);
  EXPECT_TRUE(seen->local);
  EXPECT_TRUE(seen->top_frame);
}

TEST_F(IpcTest, RefusedCallsNeverReachTheHandler) {
  std::atomic<int> reached = 0;
  start([&](Invoke& call) {
    ++reached;
    call.responder.resolve(nullptr);
    return true;
  });
  struct Case {
    const char* window;
    const char* url;
    bool top_frame;
    const char* want_error;  // "" when admitted
  };
  // The sub-frame cases come with a local and a remote address, and both get the frame message
  // rather than the ACL one. The remote address is granted to main but not to settings. The near
  // misses change one thing each: a longer host, another port, plain http, and a longer host under
  // the app scheme.
  const Case cases[] = {
      {"main", kLocalUrl, false, "Commands cannot be called from a sub-frame."},
      {"main", kRemoteUrl, false, "Commands cannot be called from a sub-frame."},
      {"settings", kRemoteUrl, true, "Command echo not allowed by ACL"},
      {"main", "https://app.example.com.evil.test/", true, "Command echo not allowed by ACL"},
      {"main", "https://app.example.com:8443/", true, "Command echo not allowed by ACL"},
      {"main", "http://app.example.com/", true, "Command echo not allowed by ACL"},
      {"main", "app://pages.invalid.evil/x", true, "Command echo not allowed by ACL"},
      {"main", kRemoteUrl, true, ""},
      {"settings", kLocalUrl, true, ""},
  };
  int admitted = 0;
  for (const auto& c : cases) {
    // The options set what the backend reports about the calling frame; the message body stays an
    // empty object throughout.
    auto reply = page_.invoke(c.window, "echo", "{}", {.frame_url = c.url, .top_frame = c.top_frame});
    ASSERT_TRUE(reply.has_value());
    if (*c.want_error == '\0') {
      EXPECT_TRUE(reply->ok) << c.window << " " << c.url;
      ++admitted;
    } else {
      EXPECT_FALSE(reply->ok) << c.window << " " << c.url;
      EXPECT_EQ(reply->json, json_text(c.want_error)) << c.window << " " << c.url;
    }
  }
  // Two cases are admitted, so the handler must have run twice. A refused call that still reached
  // it would raise the count even if its reply looked right.
  EXPECT_EQ(reached.load(), admitted);
}

TEST_F(IpcTest, ResponderAnswersExactlyOnce) {
  // Starts as true so that the check below passes only if the second answer was really turned
  // down.
  std::atomic<bool> second_sent = true;
  start([&](Invoke& call) {
    if (call.command == "echo") {
      call.responder.resolve(Json{{"n", 1}});
      // The call was already resolved, so this returns false and the page keeps the first answer.
      second_sent = call.responder.reject("late");
      return true;
    }
    // "slow": take the call and drop it unanswered.
    Invoke taken = std::move(call);
    return true;
  });
  auto first = page_.invoke("main", "echo");
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->ok);
  EXPECT_EQ(first->json, R"({"n":1})");
  EXPECT_FALSE(second_sent.load());

  // Here the handler claims the call with true and then lets it go out of scope. The page still
  // gets a rejection with a fixed text instead of waiting forever.
  auto dropped = page_.invoke("main", "slow");
  ASSERT_TRUE(dropped.has_value());
  EXPECT_FALSE(dropped->ok);
  EXPECT_EQ(dropped->json, json_text(kNoAnswer));
}

TEST_F(IpcTest, AnswerFromABlockingJobReachesThePage) {
  start([&](Invoke& call) {
    // The job outlives this handler, so the call moves into shared ownership and the continuation
    // keeps its responder alive until it answers.
    auto shared = std::make_shared<Invoke>(std::move(call));
    auto& runtime = shared->app.runtime();
    // An exception in the job does not escape; the continuation receives an empty optional in its
    // place.
    runtime.spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); })
        .then(runtime, [shared](std::optional<int> v) {
          if (v) {
            shared->responder.resolve(*v);
          } else {
            shared->responder.reject("The local file operation did not finish.");
          }
        });
    return true;
  });
  auto reply = page_.invoke("main", "slow");
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  // The page sees the handler's own wording. The exception text "disk gone" is not passed on.
  EXPECT_EQ(reply->json, json_text("The local file operation did not finish."));
}

TEST_F(IpcTest, InvalidArgumentTextAndStrictCommands) {
  start([&](Invoke& call) {
    // Checked before the value is read, so a call naming "request" twice is refused rather than
    // answered with one of the two values.
    if (auto key = call.args.repeated_member()) {
      call.responder.reject(invalid_args_message(call.args.command(), *key, "repeated member"));
      return true;
    }
    auto request = call.args.get<Json>("request");
    if (!request) {
      // The error already holds the full text with argument and command name, so it is forwarded
      // unchanged.
      call.responder.reject(request.error().message);
      return true;
    }
    call.responder.resolve(*request);
    return true;
  });
  // "requests" is a near miss for "request" and counts as missing: names must match exactly.
  auto missing = page_.invoke("main", "strict", R"({"requests":{}})");
  EXPECT_EQ(missing->json, json_text("invalid args `request` for command `strict`: missing required key"));
  auto repeated = page_.invoke("main", "strict", R"({"request":{"a":1},"request":{"a":2}})");
  EXPECT_EQ(repeated->json, json_text("invalid args `request` for command `strict`: repeated member"));
  auto ok = page_.invoke("main", "strict", R"({"request":{"a":1}})");
  EXPECT_TRUE(ok->ok);
  EXPECT_EQ(ok->json, R"({"a":1})");
}

TEST_F(IpcTest, UntakenAndUnimplementedCommands) {
  // Returning false declines the call. The reply then comes from the framework, which reports the
  // command as not found.
  start([](Invoke&) { return false; });
  auto untaken = page_.invoke("main", "strict");
  EXPECT_EQ(untaken->json, json_text("Command strict not found"));
  // A plugin command gets a different text from an unknown application command, although the
  // handler declines everything here.
  auto path = page_.invoke("main", "plugin:path|join", R"({"paths":["a","b"]})");
  EXPECT_FALSE(path->ok);
  EXPECT_EQ(path->json, json_text("Command plugin:path|join is not implemented"));
  // Not granted: the authority answers before any module would.
  auto create = page_.invoke("main", "plugin:window|create");
  EXPECT_EQ(create->json, json_text("Command plugin:window|create not allowed by ACL"));
}

TEST_F(IpcTest, WindowCommandsActOnTheCallersWindow) {
  start([](Invoke&) { return false; });
  // No label is given, so the command applies to the window that called.
  auto size = page_.invoke("settings", "plugin:window|inner_size");
  ASSERT_TRUE(size->ok) << size->json;
  EXPECT_EQ(size->json, R"({"width":800,"height":600})");
  auto labels = page_.invoke("main", "plugin:window|get_all_windows");
  EXPECT_EQ(labels->json, R"(["main","settings"])");
  EXPECT_TRUE(page_.invoke("settings", "plugin:window|hide")->ok);
  // Hiding from settings must leave main visible, which rules out acting on a fixed or first
  // window.
  EXPECT_FALSE(page_.window("settings")->visible);
  EXPECT_TRUE(page_.window("main")->visible);
  struct Case {
    const char* command;
    const char* args;
    const char* want;
  };
  // The single monitor is 1920 pixels wide and starts at 0, so the point at x 5000 lies on no
  // monitor and gives null.
  const Case queries[] = {
      {"is_decorated", "{}", "true"},
      {"is_maximizable", "{}", "true"},
      {"theme", "{}", R"("light")"},
      {"current_monitor", "{}",
       R"({"name":"headless-0","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},"scaleFactor":1.0})"},
      {"monitor_from_point", R"({"x":5000,"y":0})", "null"},
      {"cursor_position", "{}", R"({"x":0,"y":0})"},
  };
  for (const auto& q : queries) {
    auto reply = page_.invoke("main", std::string("plugin:window|") + q.command, q.args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->json, q.want) << q.command;
  }
  // An explicit label overrides the caller's own window, and an unknown one is an error, not a
  // fallback to the caller.
  auto gone = page_.invoke("main", "plugin:window|show", R"({"label":"nowhere"})");
  EXPECT_EQ(gone->json, json_text("There is no window labelled \"nowhere\"."));
}

TEST_F(IpcTest, ConcurrentCallsAnsweredFromTasksKeepTheirOwnAnswers) {
  start([](Invoke& call) {
    // The runtime reference is obtained before the capture moves the call away, since C++17
    // evaluates the object expression before the arguments. The lambda is mutable because it uses
    // the call it now owns.
    call.app.runtime().spawn([call = std::move(call)]() mutable {
      // Window work from a pool thread is marshalled to the UI thread.
      auto n = call.args.get<std::int64_t>("n");
      (void)call.window->set_title("call " + std::to_string(n.value_or(-1)));
      if (n) {
        call.responder.resolve(Json{{"n", *n}, {"window", call.window->label()}});
      } else {
        call.responder.reject(n.error().message);
      }
    });
    return true;
  });
  constexpr int kThreads = 6;
  constexpr int kCalls = 40;
  std::atomic<int> wrong = 0;
  std::vector<std::thread> pages;
  for (int t = 0; t < kThreads; ++t) {
    pages.emplace_back([&, t] {
      // Even threads call from main and odd ones from settings, so three threads compete for each
      // window.
      const char* label = t % 2 == 0 ? "main" : "settings";
      for (int i = 0; i < kCalls; ++i) {
        // Each number is unique because i stays below 1000: thread 5, call 39 sends 5039. An
        // answer delivered to the wrong caller therefore cannot match.
        int n = t * 1000 + i;
        auto reply = page_.invoke(label, "echo", Json{{"n", n}}.dump());
        // Threads just count mismatches; the single assertion runs after they have joined.
        if (!reply || !reply->ok || reply->json != Json{{"n", n}, {"window", label}}.dump()) ++wrong;
      }
    });
  }
  for (auto& p : pages) p.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(RuntimeCapabilityTest, CapabilityAddedAtRunTimeOpensACommandForItsOriginOnly) {
  auto context = testing::test_context();
  // The authority's tables are copied out, extended and used to build a new authority. This
  // declares the permission without granting it to any window.
  auto tables = context.authority.snapshot();
  acl::Permission allow;
  allow.identifier = "allow-secret";
  allow.commands_allow = {"secret"};
  tables.manifests["__app-acl__"].permissions["allow-secret"] = allow;
  context.authority = acl::CommandAuthority(std::move(tables));

  auto backend = std::make_shared<HeadlessBackend>();
  std::atomic<int> reached = 0;
  AppBuilder builder;
  builder
      .invoke_handler([&](Invoke& call) {
        ++reached;
        call.responder.resolve(nullptr);
        return true;
      })
      .setup([](AppHandle& app) -> base::Result<void> {
        WindowOptions options;
        options.label = "main";
        options.url = kRemoteUrl;
        ORLIX_TRY_VOID(app.create_window(options));
        return {};
      });
  HeadlessRun run(std::move(builder), std::move(context), backend);
  HeadlessDriver page(backend);
  // The permission exists but no capability refers to it yet, so the call is refused before the
  // handler.
  EXPECT_FALSE(page.invoke("main", "secret")->ok);
  EXPECT_EQ(reached.load(), 0);

  auto app = run.handle();
  // A capability that names an undeclared permission is rejected, and the failure comes back as an
  // error result.
  EXPECT_FALSE(app.add_capability_json(
                      R"({"identifier":"bad","windows":["main"],"remote":{"urls":["https://app.example.com/*"]},"permissions":["allow-nothing"]})")
                   .has_value());
  ASSERT_TRUE(app.add_capability_json(
      R"({"identifier":"remote","windows":["main"],"remote":{"urls":["https://app.example.com/*"]},"permissions":["allow-secret"]})"));
  EXPECT_TRUE(page.invoke("main", "secret")->ok);
  // The granted pattern has no port, so it covers the default one; the same host on port 444 stays
  // refused.
  EXPECT_FALSE(page.invoke("main", "secret", "{}", {.frame_url = "https://app.example.com:444/"})->ok);
  // Of three calls, the one made from the granted origin after the capability was added reached
  // the handler.
  EXPECT_EQ(reached.load(), 1);
}

}  // namespace
}  // namespace orlix::fw
