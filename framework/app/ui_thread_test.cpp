// The thread checks: each form passes on its own side and aborts, with one
// stderr line naming the function, on the other.
#include "framework/app/ui_thread.hpp"

#include <gtest/gtest.h>

namespace orlix::fw {
namespace {

// Anything with on_ui_thread() can be checked; a fixed answer stands in for
// the backend's thread test.
struct FixedThread {
  bool on_ui;
  bool on_ui_thread() const { return on_ui; }
};

void ui_only(const FixedThread& thread) { ORLIX_ASSERT_UI_THREAD(thread); }
void blocking(const FixedThread& thread) { ORLIX_ASSERT_OFF_UI_THREAD(thread); }

TEST(UiThreadDeathTest, EachCheckPassesOnItsSideAndAbortsOnTheOther) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ui_only(FixedThread{true});
  blocking(FixedThread{false});
  EXPECT_DEATH(ui_only(FixedThread{false}), "ui_only: called off the UI thread");
  EXPECT_DEATH(blocking(FixedThread{true}), "blocking: called on the UI thread");
}

}  // namespace
}  // namespace orlix::fw
