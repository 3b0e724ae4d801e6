#pragma once
// The viewer's two native dialogs, each owned by (modal to) the viewer
// window: the Save dialog that asks where a tool output goes, and the error
// box of a failed save. Neither holds up the UI thread: the viewer's
// heartbeat must go on answering while they are open.
//
//   ask_save_path: shows one Save dialog (title, suggested name, folder,
//     filter from `options`; it asks before replacing an existing file) and
//     calls `done` exactly once on the UI thread with the chosen path, or
//     none when it was cancelled or closed.
//   show_error: shows an error box (title, text, error icon) and returns at
//     once.
// A null owner means the viewer window is gone: the dialog has no parent.
// The program's are GTK's (make_gtk_tool_dialogs); tests script them
// (testing/scripted_tool_dialogs.hpp).
// Thread: the UI thread.
//
// Usage:
//   dialogs.ask_save_path(owner, {.title = "Save Orlix tool output", .default_name = name},
//                         [](std::optional<std::string> path) { ... });

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app/window.hpp"
#include "framework/plugins/dialog.hpp"

namespace orlix::app {

using ToolPathAnswer = std::move_only_function<void(std::optional<std::string> path)>;

class ToolDialogs {
 public:
  virtual ~ToolDialogs() = default;
  virtual void ask_save_path(const std::shared_ptr<fw::Window>& owner, const fw::SaveOptions& options,
                             ToolPathAnswer done) = 0;
  virtual void show_error(const std::shared_ptr<fw::Window>& owner, std::string_view title,
                          std::string_view text) = 0;
};

}  // namespace orlix::app
