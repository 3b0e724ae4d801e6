#pragma once
// The sign-in wait page inside `main`, and the way back from it.
//   - show_sign_in_wait remembers the main window's current address in
//     Shell's return-address slot (kept as it was when the address is
//     unknown or the lock is poisoned) and shows "wait.html" under the local
//     page base.
//   - return_main_to takes the remembered address out of the slot (a
//     poisoned lock counts as empty) and sends `main` there, or to
//     "<origin><path>" when nothing was remembered.
// Both do nothing without a window `main`; every error is ignored.
// Thread: any (window operations are marshalled by the framework).
//
// Usage:
//   show_sign_in_wait(app);              // the browser has the sign-in
//   return_main_to(app, kSignInPath);    // the user pressed Cancel

#include <string_view>

#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kWaitPage = "wait.html";

void show_sign_in_wait(const fw::AppHandle& app);
void return_main_to(const fw::AppHandle& app, std::string_view path);

}  // namespace orlix::app
