#pragma once
// The sign-in callback link: the system browser ends an external sign-in by
// opening "orlix://auth/callback?code=..." (or "orlix:auth/callback?..."),
// which reaches the running program; this turns it into the web
// application's own callback address on the origin.
//   - sign_in_callback_url: only the link scheme, with host and path
//     together "auth/callback" (slashes at either end ignored, case
//     sensitive). The target is the origin with the path "/auth/callback"
//     and a query of the first `code`, `error`, `error_code`,
//     `error_description` and `next` pairs of the link, in that order,
//     form-urlencoded; `next` is passed through safe_next_path. No `code`
//     and no `error` pair (an empty value counts): nothing.
//   - safe_next_path keeps a same-site path ("/..." but not "//" or "/\",
//     no control characters) and gives "/dashboard" for anything else.
// The link's code goes only into the returned address: nothing here keeps,
// shows or logs it.
// Pure functions; any thread; no errors.
//
// Usage:
//   auto target = sign_in_callback_url(link, shell.origin());
//   if (!target) return;                      // not a sign-in callback
//   main_window.navigate(*target);

#include <optional>
#include <string>
#include <string_view>

namespace orlix::navigation {

inline constexpr std::string_view kCallbackPath = "/auth/callback";
inline constexpr std::string_view kFallbackNextPath = "/dashboard";

std::optional<std::string> sign_in_callback_url(std::string_view link, std::string_view origin);

std::string safe_next_path(std::string_view text);

}  // namespace orlix::navigation
