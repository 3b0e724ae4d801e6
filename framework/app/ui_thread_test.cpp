#include "framework/app/ui_thread.hpp"

#include <gtest/gtest.h>

namespace orlix::fw {
namespace {

// Anything that knows whether it is on the UI thread will do.
struct FixedThread {
  bool ui = false;
  bool on_ui_thread() const { return ui; }
};

void ui_only(const FixedThread& loop) { ORLIX_ASSERT_UI_THREAD(loop); }
void blocking_step(const FixedThread& loop) { ORLIX_ASSERT_OFF_UI_THREAD(loop); }

TEST(UiThreadCheckDeathTest, AbortsNamingTheCallThatRanOnTheWrongThread) {
  EXPECT_DEATH(ui_only(FixedThread{.ui = false}), "ui_only: called off the UI thread");
  EXPECT_DEATH(blocking_step(FixedThread{.ui = true}), "blocking_step: called on the UI thread");
}

TEST(UiThreadCheck, PassesOnTheRightThread) {
  ui_only(FixedThread{.ui = true});
  blocking_step(FixedThread{.ui = false});
}

}  // namespace
}  // namespace orlix::fw
