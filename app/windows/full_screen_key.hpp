#pragma once
// What the main web view does with a key before the page sees it: F11 (with
// or without Alt) switches full screen on the first key-down; its
// auto-repeats are swallowed without switching, so holding the key toggles
// once; a key-up and every other key pass to the page untouched.
//
// Usage:
//   switch (f11_action(event)) {
//     case KeyAction::pass: return false;       // the page gets the key
//     case KeyAction::swallow: return true;
//     case KeyAction::toggle: post_toggle(); return true;
//   }
//
// Pure; any thread.

#include <string_view>

#include "framework/backend/backend.hpp"

namespace orlix::app {

inline constexpr std::string_view kFullScreenKey = "F11";

enum class KeyAction { pass, swallow, toggle };

KeyAction f11_action(const fw::KeyEvent& event);

}  // namespace orlix::app
