/*
 * Maps a menu item's id to ending the viewer's job or printing its page, storing the print
 * deadline before the print call starts.
 */
#include "core/tool/tool_menu.hpp"

#include "core/tool/lease_table.hpp"

namespace orlix::tool {

void on_tool_menu_event(std::string_view item_id, const ToolMenuContext& context) {
  if (item_id == kToolStopItem) {
    stop_tool_job(context.end, "stop");
    return;
  }
  if (item_id == kToolPrintItem) {
    set_print_deadline(context.print_deadline, context.clock.awake_ms());
    if (context.print_page) context.print_page();
  }
}

}  // namespace orlix::tool
