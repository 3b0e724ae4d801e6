#pragma once
// The two texts compiled into the viewer: the error page shown in place of
// a refused tool, and the lock-down script injected into every frame of
// the tool page. The program's page table carries byte-identical copies
// ("/tool-error.html", "/tool-lockdown.js") so the texts can be reviewed and
// served for inspection; the viewer always uses these.
//
// render_tool_error_page escapes the message ("&" first, then "<", then
// ">"; quotes stay) and puts it wherever the page holds kToolErrorSlot.
// Pure; any thread.
//
// Usage:
//   std::string page = render_tool_error_page(tool_error_text(ToolError::Magic));

#include <string>
#include <string_view>

namespace orlix::tool {

inline constexpr std::string_view kToolErrorSlot = "TOOL_ERROR_MESSAGE";
inline constexpr std::string_view kToolErrorTitle = "Orlix tool could not open";
inline constexpr std::string_view kToolPrintNoticeId = "orlix-native-print-notice";
inline constexpr std::string_view kToolPrintNotice =
    "Choose Print from the window menu, or press Ctrl+P, to save this calculation as PDF.";

extern const std::string_view kToolErrorPage;
extern const std::string_view kToolLockdownScript;

std::string escape_tool_error_message(std::string_view message);
std::string render_tool_error_page(std::string_view message);

}  // namespace orlix::tool
