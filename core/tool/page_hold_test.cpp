#include "core/tool/page_hold.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orlix::tool {
namespace {

// A delivery that notes when it ran, and when it was dropped without
// running (the scheme's responder then answers an error, never the page).
struct Noted {
  std::vector<std::string>& log;
  std::string name;
  ToolPageHold::Delivery delivery() {
    auto ran = std::make_shared<bool>(false);
    auto unrun = std::shared_ptr<void>(nullptr, [&log = log, name = name, ran](void*) {
      if (!*ran) log.push_back(name + " dropped");
    });
    return [&log = log, name = name, ran, unrun]() {
      *ran = true;
      log.push_back(name);
    };
  }
};

TEST(ToolPageHold, NothingIsDeliveredBeforeTheReleaseThenAllInOrderAndLaterOnesAtOnce) {
  std::vector<std::string> log;
  ToolPageHold hold;
  hold.deliver(Noted{log, "page"}.delivery());
  hold.deliver(Noted{log, "icon"}.delivery());
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(hold.released());

  hold.release();
  EXPECT_TRUE(hold.released());
  EXPECT_EQ(log, (std::vector<std::string>{"page", "icon"}));
  log.clear();
  hold.deliver(Noted{log, "late"}.delivery());
  EXPECT_EQ(log, (std::vector<std::string>{"late"}));
}

TEST(ToolPageHold, AHoldNeverReleasedDropsWhatItKeptUndelivered) {
  std::vector<std::string> log;
  {
    ToolPageHold hold;
    hold.deliver(Noted{log, "page"}.delivery());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"page dropped"}));
}

// The checks start on the first request, whichever came first: the hook or
// the request; a second request or a release does not start them again.
TEST(ToolPageHold, TheFirstHeldDeliveryRunsTheFirstAskedHookOnce) {
  for (const bool hook_first : {true, false}) {
    SCOPED_TRACE(hook_first ? "hook first" : "request first");
    std::vector<std::string> log;
    ToolPageHold hold;
    auto hook = [&log] { log.push_back("asked"); };
    if (hook_first) {
      hold.when_first_asked(hook);
      EXPECT_TRUE(log.empty());
    }
    hold.deliver(Noted{log, "page"}.delivery());
    if (!hook_first) {
      EXPECT_TRUE(log.empty());
      hold.when_first_asked(hook);
    }
    hold.deliver(Noted{log, "again"}.delivery());
    hold.release();
    EXPECT_EQ(log, (std::vector<std::string>{"asked", "page", "again"}));
  }
}

// A hook that releases at once (nothing left to check) delivers the very
// request that ran it, without deadlocking on the hold.
TEST(ToolPageHold, AHookMayReleaseTheHoldFromInsideTheFirstDelivery) {
  std::vector<std::string> log;
  ToolPageHold hold;
  hold.when_first_asked([&hold] { hold.release(); });
  hold.deliver(Noted{log, "page"}.delivery());
  EXPECT_EQ(log, (std::vector<std::string>{"page"}));
}

}  // namespace
}  // namespace orlix::tool
