/*
 * Tests the event name rule and the page side of the bus: which listener ids an event is routed
 * to, and who may remove a listener. Each bus test starts from an empty bus of its own.
 */
#include "framework/event/event_bus.hpp"

#include <gtest/gtest.h>

#include "framework/event/event_name.hpp"

namespace orlix::fw {
namespace {

TEST(EventNameTest, LettersDigitsAndFourMarksOnly) {
  struct Case {
    const char* name;
    bool ok;
  };
  // The refused names include the two UTF-8 bytes of an accented letter and a trailing newline,
  // which a looser letter test or a line-based match could let through.
  const Case cases[] = {
      {"app://state-changed", true}, {"update_line", true}, {"A9", true}, {"a:b/c-d_e", true},
      {"", false},      {"with space", false}, {"dot.name", false}, {"star*", false},
      {"caf\xC3\xA9", false}, {"line\n", false},   {"q?", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.ok) << c.name;
  EXPECT_EQ(check_event_name("a b").error().message, kInvalidEventName);
}

TEST(EventBusTest, PageRoutesFollowTheTarget) {
  EventBus bus;
  auto in_main = bus.add_page_listener("main", "tick", std::nullopt);
  auto in_settings = bus.add_page_listener("settings", "tick", std::nullopt);
  // This listener lives in "main" but is registered for the target "settings", so the web view and
  // the target disagree.
  auto only_settings_target = bus.add_page_listener("main", "tick", std::string("settings"));
  bus.add_page_listener("main", "other", std::nullopt);
  std::vector<WebviewAddress> views = {{"main", "main"}, {"settings", "settings"}};

  auto to_all = bus.page_routes(Event{"tick", "1", std::nullopt}, views);
  ASSERT_EQ(to_all.size(), 2u);
  EXPECT_EQ(to_all[0].webview_label, "main");
  // Ids are expected in registration order; the listener for "other" must not appear.
  EXPECT_EQ(to_all[0].listener_ids, (std::vector<ListenerId>{in_main, only_settings_target}));
  EXPECT_EQ(to_all[1].listener_ids, (std::vector<ListenerId>{in_settings}));

  // "main" drops out as a view before its listeners are looked at, so the one there with target
  // "settings" is not reached either.
  auto to_settings = bus.page_routes(Event{"tick", "1", std::string("settings")}, views);
  ASSERT_EQ(to_settings.size(), 1u);
  EXPECT_EQ(to_settings[0].webview_label, "settings");
}

TEST(EventBusTest, OnlyTheOwningWebviewRemovesAListener) {
  EventBus bus;
  auto id = bus.add_page_listener("main", "tick", std::nullopt);
  EXPECT_FALSE(bus.remove_page_listener("settings", "tick", id));
  EXPECT_FALSE(bus.remove_page_listener("main", "tock", id));
  EXPECT_TRUE(bus.remove_page_listener("main", "tick", id));
  // The removal above used up the id, so repeating it reports false.
  EXPECT_FALSE(bus.remove_page_listener("main", "tick", id));
}

}  // namespace
}  // namespace orlix::fw
