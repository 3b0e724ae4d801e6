#pragma once
// The application-wide listeners through which the local pages and the link
// plugin reach the shell, registered once at set-up in this order and never
// removed:
//    1 the link plugin's new-link event  -> each link to the sign-in callback
//    2 shell://sign-in-cancelled          -> the main window back to "/sign-in"
//    3 shell://bridge-toggle              -> toggle the bridge
//    4 shell://forget-token               -> forget the token (error ignored),
//                                            clear the base address, emit the token state
//    5 shell://send-run                   -> a parsed send request runs on a thread of
//                                            its own; an unreadable payload is dropped
//    6 shell://send-census-request        -> the bridge's tool census
//    7 shell://download-desktop           -> the download page in the browser (errors ignored)
//    8 shell://update-check               -> an update check as a new task
//    9 shell://update-defer               -> close the update card
//   10 shell://update-accept              -> the quit path
// Only 1 and 5 read their payload.
//
// Usage:
//   ORLIX_TRY_VOID(register_shell_listeners(app, seams));
//
// Thread: registered on the UI thread; handlers run where the framework
// delivers native events (the UI thread).

#include <string_view>

#include "app/seams/seams.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kSignInCancelledEvent = "shell://sign-in-cancelled";
inline constexpr std::string_view kBridgeToggleEvent = "shell://bridge-toggle";
inline constexpr std::string_view kForgetTokenEvent = "shell://forget-token";
inline constexpr std::string_view kSendRunEvent = "shell://send-run";
inline constexpr std::string_view kSendCensusRequestEvent = "shell://send-census-request";
inline constexpr std::string_view kDownloadDesktopEvent = "shell://download-desktop";
inline constexpr std::string_view kUpdateCheckEvent = "shell://update-check";
inline constexpr std::string_view kUpdateDeferEvent = "shell://update-defer";
inline constexpr std::string_view kUpdateAcceptEvent = "shell://update-accept";

// The maker's download page: its own web address, not derived from the origin.
inline constexpr std::string_view kDownloadPageAddress = "https://orlix.example/download";
inline constexpr std::string_view kSignInPath = "/sign-in";

// A JSON array of absolute addresses, each handed to the sign-in callback in
// order; any other payload changes nothing.
void on_deep_link(fw::AppHandle& app, const Seams& seams, std::string_view payload_json);

// Listeners 5 and 6.
base::Result<void> register_send_listeners(fw::AppHandle& app, const Seams& seams);

base::Result<void> register_shell_listeners(fw::AppHandle& app, const Seams& seams);

}  // namespace orlix::app
