/*
 * Turns the set-up record, the navigation gate and the heartbeat record into the options a window
 * is created from, without creating one. The gate and the record move into hooks stored in the
 * options, so they live at least as long as those hooks.
 */
#include "app/tool_viewer/tool_window_options.hpp"

#include <string>
#include <utility>

#include "core/tool/tool_menu.hpp"
#include "framework/app/window.hpp"

namespace orlix::app {

bool refuse_tool_new_window(std::string_view /*url*/) { return true; }

fw::WindowOptions tool_window_options(const ToolWindowSetup& setup,
                                      std::shared_ptr<tool::ToolNavigationGate> gate,
                                      std::shared_ptr<const tool::HeartbeatRecord> record) {
  fw::WindowOptions options{
      .label = std::string(tool::kToolViewerLabel),
      .webview_label = std::string(tool::kToolViewerLabel),
      .url = setup.page_address,
      .title = setup.title,
      .inner_size = fw::Size(fw::LogicalSize{kToolWindowWidth, kToolWindowHeight}),
  };
  options.on_navigation = [gate = std::move(gate)](std::string_view url) {
    return gate->check_tool_navigation(url);
  };
  options.navigation_hook_every_frame = true;
  options.on_new_window = refuse_tool_new_window;
  options.download_prefix = "blob:" + setup.origin + "/";
  options.builtin_error_page = false;
  // The print hook borrows the window by reference, so it may run only while this handler is
  // running. A failed print is dropped. The deadline pointer is dereferenced for every item, so it
  // must be set before the menu is used.
  options.on_menu = [record = std::move(record)](fw::Window& window, std::string_view item_id) {
    tool::on_tool_menu_event(item_id, {.end = record->end,
                                       .print_deadline = *record->print,
                                       .clock = record->clock,
                                       .print_page = [&window] { (void)window.print(); }});
  };
  return options;
}

}  // namespace orlix::app
