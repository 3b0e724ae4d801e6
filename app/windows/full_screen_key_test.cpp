/*
 * Runs f11_action over a table of key events and checks pass, swallow or toggle for each, with and
 * without Alt and auto-repeat.
 */
#include "app/windows/full_screen_key.hpp"

#include <gtest/gtest.h>

namespace orlix::app {
namespace {

using Kind = fw::KeyEvent::Kind;

TEST(F11Action, KeyTable) {
  struct Case {
    fw::KeyEvent event;
    KeyAction want;
  };
  // The key name is compared exactly, so "f11", "F1" and an empty name all pass. Key-ups pass even
  // for F11, because the kind is looked at before the repeat flag.
  const Case cases[] = {
      {{.key = "F11", .kind = Kind::down}, KeyAction::toggle},
      {{.key = "F11", .kind = Kind::down, .system = true}, KeyAction::toggle},  // Alt+F11
      {{.key = "F11", .kind = Kind::down, .repeat = true}, KeyAction::swallow},
      {{.key = "F11", .kind = Kind::down, .system = true, .repeat = true}, KeyAction::swallow},
      {{.key = "F11", .kind = Kind::up}, KeyAction::pass},
      {{.key = "F11", .kind = Kind::up, .system = true}, KeyAction::pass},
      {{.key = "F10", .kind = Kind::down}, KeyAction::pass},
      {{.key = "f11", .kind = Kind::down}, KeyAction::pass},
      {{.key = "F1", .kind = Kind::down}, KeyAction::pass},
      {{.key = "", .kind = Kind::down}, KeyAction::pass},
  };
  for (const Case& c : cases) {
    // Compared as integers so that a failure prints plain numbers; the streamed text names the
    // row.
    EXPECT_EQ(static_cast<int>(f11_action(c.event)), static_cast<int>(c.want))
        << c.event.key << (c.event.kind == Kind::up ? " up" : " down") << (c.event.system ? " alt" : "")
        << (c.event.repeat ? " repeat" : "");
  }
}

}  // namespace
}  // namespace orlix::app
