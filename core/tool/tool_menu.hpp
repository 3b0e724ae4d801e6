#pragma once
// The viewer window's two commands and its close request.
//
//   "tool-stop" ("Stop and close tool", Esc): the whole job ends with 0.
//   "tool-print" ("Print…", Ctrl+P): the print deadline becomes now +
//     120,000 ms (a deadline already set is replaced; an unreadable clock
//     leaves it as it was), then the page is printed natively; a print that
//     fails is ignored. The deadline keeps the watchdog from ending the
//     viewer while the print dialog holds the UI thread.
//   Any other id: nothing.
//   A close request of the viewer's window ends the whole job with 0.
// Thread: the UI thread.
//
// Usage:
//   on_tool_menu_event(item_id, {.end = end, .print_deadline = print, .clock = clock,
//                                .print_page = [view] { view.print(); }});

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/tool/awake_clock.hpp"
#include "core/tool/tool_exit.hpp"

namespace orlix::tool {

inline constexpr std::string_view kToolPrintItem = "tool-print";
inline constexpr std::string_view kToolStopItem = "tool-stop";
inline constexpr std::string_view kToolPrintLabel = "Print\xE2\x80\xA6";
inline constexpr std::string_view kToolStopLabel = "Stop and close tool";

struct ToolMenuContext {
  ToolTerminator& end;
  std::atomic<std::uint64_t>& print_deadline;
  AwakeClock& clock;
  std::function<void()> print_page;
};

void on_tool_menu_event(std::string_view item_id, const ToolMenuContext& context);

}  // namespace orlix::tool
