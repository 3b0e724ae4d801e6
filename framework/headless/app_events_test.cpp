// Events between the program and its pages on the headless backend.
#include <gtest/gtest.h>

#include <mutex>

#include "framework/app/app.hpp"
#include "framework/headless/headless_driver.hpp"
#include "framework/headless/headless_run.hpp"
#include "framework/headless/test_support.hpp"

namespace orlix::fw {
namespace {

// Checks how events travel between native code and pages, using an app that runs on the headless
// backend with two windows and two native listeners. Native listeners append what they receive to
// a shared list under a mutex, and tests read a copy of it. Pages are played by the driver, which
// registers page listeners, sends page events and reports what each window received. The tests
// flush the driver between sending and reading, so that pending deliveries are in before anything
// is counted.
struct Heard {
  std::string name;
  std::string payload;
  std::optional<std::string> target;
  bool on_ui_thread = false;
};

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppBuilder builder;
    builder.setup([this](AppHandle& app) -> base::Result<void> {
      for (const char* label : {"main", "settings"}) {
        WindowOptions options;
        options.label = label;
        options.url = testing::kLocalUrl;
        ORLIX_TRY_VOID(app.create_window(options));
      }
      for (const char* name : {"state", "page-said"}) {
        // The handle is captured by value because the reference passed to the set-up hook belongs
        // to that call, while the listener runs later.
        ORLIX_TRY_VOID(app.listen(name, [this, app](const Event& e) {
          std::lock_guard lock(mutex_);
          heard_.push_back({e.name, e.payload_json, e.target, app.on_ui_thread()});
        }));
      }
      return {};
    });
    run_.emplace(std::move(builder), testing::test_context(), backend_);
    ASSERT_TRUE(run_->started());
  }

  // Returns a copy taken under the lock, so assertions can walk it while the listeners may still
  // append.
  std::vector<Heard> heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }

  std::shared_ptr<HeadlessBackend> backend_ = std::make_shared<HeadlessBackend>();
  HeadlessDriver page_{backend_};
  std::optional<HeadlessRun> run_;
  std::mutex mutex_;
  std::vector<Heard> heard_;
};

TEST_F(EventsTest, EmitToAllReachesEveryListeningPageAndNativeListeners) {
  auto main_id = page_.page_listen("main", "state");
  auto settings_id = page_.page_listen("settings", "state");
  ASSERT_TRUE(main_id && settings_id);
  ASSERT_TRUE(run_->handle().emit("state", Json{{"on", true}}));
  page_.flush();
  auto to_main = page_.events("main");
  auto to_settings = page_.events("settings");
  ASSERT_EQ(to_main.size(), 1u);
  ASSERT_EQ(to_settings.size(), 1u);
  EXPECT_EQ(to_main[0].payload_json, R"({"on":true})");
  EXPECT_EQ(to_main[0].listener_ids, std::vector<std::uint64_t>{*main_id});
  EXPECT_EQ(to_settings[0].listener_ids, std::vector<std::uint64_t>{*settings_id});
  // Two native listeners exist, but the one for "page-said" must stay silent, hence one entry. An
  // emit to all carries no target, so the field is nullopt.
  auto native = heard();
  ASSERT_EQ(native.size(), 1u);
  EXPECT_TRUE(native[0].on_ui_thread);
  EXPECT_EQ(native[0].target, std::nullopt);
}

TEST_F(EventsTest, EmitToOneLabelReachesOnlyThatWindow) {
  ASSERT_TRUE(page_.page_listen("main", "state"));
  ASSERT_TRUE(page_.page_listen("settings", "state"));
  ASSERT_TRUE(run_->handle().emit_to("settings", "state", "line"));
  // From a page too: main sends to settings.
  auto sent = page_.page_emit_to("main", "settings", "state", R"("from main")");
  // When no reply came at all there is no json to print, so the message falls back to the
  // transport error.
  ASSERT_TRUE(sent && sent->ok) << (sent ? sent->json : sent.error().message);
  page_.flush();
  EXPECT_TRUE(page_.events("main").empty());
  auto got = page_.events("settings");
  ASSERT_EQ(got.size(), 2u);
  // Payloads are compared as JSON text, so the string keeps its quotes. The two entries also pin
  // the order: the native emit first, the page's second.
  EXPECT_EQ(got[0].payload_json, R"("line")");
  EXPECT_EQ(got[1].payload_json, R"("from main")");
}

TEST_F(EventsTest, PageEmitReachesNativeListenersOnTheUiThread) {
  auto sent = page_.page_emit("settings", "page-said", R"({"tool":"x"})");
  ASSERT_TRUE(sent && sent->ok);
  page_.flush();
  auto native = heard();
  ASSERT_EQ(native.size(), 1u);
  EXPECT_EQ(native[0].name, "page-said");
  EXPECT_EQ(native[0].payload, R"({"tool":"x"})");
  EXPECT_TRUE(native[0].on_ui_thread);
}

TEST_F(EventsTest, APayloadNestedPastTheArgumentLimitIsRefusedAndNothingIsDelivered) {
  // Sent as text: the driver's own helper would build the value first.
  // The refusal names the member that nests too deep, not the one read first.
  const std::string deep =
      R"({"event":"page-said","payload":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // The payload opens 100000 arrays, far past the limit, and the closing brackets match, so depth
  // is the sole reason for refusal.
  auto sent = page_.invoke("settings", "plugin:event|emit", deep);
  ASSERT_TRUE(sent.has_value());
  EXPECT_FALSE(sent->ok);
  EXPECT_EQ(sent->json,
            Json(invalid_args_message("emit", "payload", "the arguments nest deeper than 256 levels")).dump());
  // The deepest payload the limit lets through travels whole.
  const std::string deepest = std::string(kMaxArgumentDepth - 1, '[') + std::string(kMaxArgumentDepth - 1, ']');
  // The arguments object around the payload uses one level itself. With a limit of 256 that leaves
  // 255 nested arrays.
  auto taken = page_.page_emit("settings", "page-said", deepest);
  ASSERT_TRUE(taken && taken->ok);
  page_.flush();
  auto native = heard();
  // One entry, not two: the refused call left nothing behind, and the one heard is the payload at
  // the limit.
  ASSERT_EQ(native.size(), 1u);
  EXPECT_EQ(native[0].payload, deepest);
}

TEST_F(EventsTest, NamesOutsideTheRuleAreRefused) {
  EXPECT_EQ(run_->handle().emit("has space", nullptr).error().message, kInvalidEventName);
  EXPECT_FALSE(run_->handle().emit_to("bad label!", "state", nullptr).has_value());
  EXPECT_FALSE(run_->handle().listen("dot.name", [](const Event&) {}).has_value());
  // The page route applies the same name rule as the native one, but wraps the reason in the
  // invalid-arguments text naming the command and the member.
  auto reply = page_.invoke("main", "plugin:event|listen", R"({"event":"a.b"})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->json, Json(invalid_args_message("listen", "event", kInvalidEventName)).dump());
}

TEST_F(EventsTest, UnlistenStopsDeliveryAndOnlyTheOwnerMayUnlisten) {
  auto id = page_.page_listen("main", "state");
  ASSERT_TRUE(id);
  // Carries the id that main received. The same text is sent first from settings and then from
  // main, so the caller is the one thing that differs.
  Json foreign{{"event", "state"}, {"eventId", *id}};
  // Unlistening an id the caller doesn't own still answers ok; it simply removes nothing.
  ASSERT_TRUE(page_.invoke("settings", "plugin:event|unlisten", foreign.dump())->ok);
  ASSERT_TRUE(run_->handle().emit("state", 1));
  page_.flush();
  EXPECT_EQ(page_.events("main").size(), 1u);  // the settings page could not remove it
  ASSERT_TRUE(page_.invoke("main", "plugin:event|unlisten", foreign.dump())->ok);
  ASSERT_TRUE(run_->handle().emit("state", 2));
  page_.flush();
  // The driver's list accumulates, so a count still at one means the second emit was not
  // delivered.
  EXPECT_EQ(page_.events("main").size(), 1u);
}

TEST_F(EventsTest, ListenersGoWithTheirWindow) {
  ASSERT_TRUE(page_.page_listen("settings", "state"));
  ASSERT_TRUE(run_->handle().get_window("settings")->destroy());
  // The new window reuses the label, which shows that a listener belongs to the window that
  // registered it and is not found again by label.
  WindowOptions again;
  again.label = "settings";
  again.url = testing::kLocalUrl;
  ASSERT_TRUE(run_->handle().create_window(again));
  ASSERT_TRUE(run_->handle().emit("state", 1));
  page_.flush();
  EXPECT_TRUE(page_.events("settings").empty());
}

}  // namespace
}  // namespace orlix::fw
