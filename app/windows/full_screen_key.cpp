#include "app/windows/full_screen_key.hpp"

namespace orlix::app {

KeyAction f11_action(const fw::KeyEvent& event) {
  if (event.key != kFullScreenKey) return KeyAction::pass;
  // A key-up is left to the page: only the press is ours.
  if (event.kind != fw::KeyEvent::Kind::down) return KeyAction::pass;
  if (event.repeat) return KeyAction::swallow;
  return KeyAction::toggle;
}

}  // namespace orlix::app
