#pragma once
// The main window's navigation hook and the sign-in callback link.
//   - guard_navigation: allow -> true. External and external sign-in hand
//     the serialised, judged URL (never the raw text) to the framework's
//     opener, which launches the system's default handler without a shell
//     and only within its http/https/mailto/tel scope; a failure to open is
//     ignored. External sign-in then shows the sign-in wait page in `main`,
//     posted so that it runs after the web view's policy callback returns.
//     Deny -> false. Nothing is ever reported to the user. `starter` says
//     whether a page or the shell's own load started the navigation: only
//     the shell may open the local pages in the main window.
//   - guard_new_window judges a page's request for a new window (a link
//     with a target, window.open) as a page's navigation and acts the same
//     way on external and external sign-in; an allowed address (other than
//     a bare about:blank) loads in `main`, posted, since the shell has one
//     window. No window is ever created.
//   - open_sign_in_callback sends `main` to the web application's callback
//     address built from the link and focuses it; a link that is not a
//     sign-in callback is dropped without a trace (its code is never logged).
//     Focusing shows the window, so once the quit has begun it does nothing.
// Thread: guard_navigation and guard_new_window on the UI thread (the
// framework's navigation callbacks); open_sign_in_callback from any thread.
//
// Usage:
//   options.on_navigation = [weak, origin](std::string_view url) {
//     auto core = weak.lock();
//     return core && guard_navigation(fw::AppHandle(core), url, origin, NavigationStarter::page);
//   };

#include <string>
#include <string_view>

#include "core/navigation/navigation_policy.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

// The policy's fixed values as this framework serves the local pages.
navigation::NavigationRules main_navigation_rules();

bool guard_navigation(const fw::AppHandle& app, std::string_view address, std::string_view origin,
                      navigation::NavigationStarter starter);

void guard_new_window(const fw::AppHandle& app, std::string_view address, std::string_view origin);

void open_sign_in_callback(const fw::AppHandle& app, std::string_view link);

}  // namespace orlix::app
