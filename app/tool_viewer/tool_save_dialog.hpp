#pragma once
// show_tool_save_dialog: asks where a tool output goes, with the viewer's
// Save dialog titled "Save Orlix tool output", the kind's filter and the
// suggested name, and answers a destination only when it is a plain local
// path for the kind (judge_tool_save_answer). A name chosen without the
// kind's extension gets it; when a file of the completed name exists, the
// dialog is shown again, preset to that name in that folder, so that its
// overwrite question covers the file. Cancelled, closed or refused: none.
// `done` is called exactly once, on the UI thread.
// Thread: the UI thread.
//
// Usage:
//   show_tool_save_dialog(dialogs, owner, files, default_tool_output_name(suggested, kind), kind,
//                         [](std::optional<std::string> destination) { ... });

#include <functional>
#include <memory>
#include <string>

#include "app/tool_viewer/tool_dialogs.hpp"
#include "core/tool/tool_output.hpp"
#include "platform/files.hpp"

namespace orlix::app {

// The dialog's options for the kind, preset to `name` (in `folder`, when given).
fw::SaveOptions tool_save_dialog_options(tool::ToolOutputKind kind, std::string name,
                                         std::optional<std::string> folder);

using ToolOwnerWindow = std::function<std::shared_ptr<fw::Window>()>;

void show_tool_save_dialog(std::shared_ptr<ToolDialogs> dialogs, ToolOwnerWindow owner, platform::Files& files,
                           std::string default_name, tool::ToolOutputKind kind, ToolPathAnswer done);

}  // namespace orlix::app
