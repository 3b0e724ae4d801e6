#pragma once
// judge_tool_save_answer: what a path chosen in the tool output's Save
// dialog becomes. GTK's Save dialog adds no extension, so the viewer does:
//   - a name that ends in the kind's extension (ASCII case ignored) is
//     taken as chosen (the dialog already asked before replacing it);
//   - a name that ends in the other kind's extension is refused;
//   - any other name gets "." and the kind's extension; when a file of
//     that completed name exists, the dialog is to be asked again, preset
//     to it, so that its own overwrite question covers the file (no file is
//     replaced without that question);
// and a path taken must pass is_tool_output_path and
// check_tool_output_destination, else it is refused.
// Thread: any; reads the file system only.
//
// Usage:
//   const ToolSaveAnswer answer = judge_tool_save_answer(files, chosen, kind);
//   if (answer.verdict == ToolSaveVerdict::ask_again) ask(answer.path);

#include <string>
#include <string_view>

#include "core/tool/tool_output.hpp"
#include "platform/files.hpp"

namespace orlix::tool {

enum class ToolSaveVerdict { take, ask_again, refuse };

struct ToolSaveAnswer {
  ToolSaveVerdict verdict = ToolSaveVerdict::refuse;
  std::string path;  // the destination (take) or the completed name (ask_again)
};

ToolSaveAnswer judge_tool_save_answer(platform::Files& files, std::string_view chosen, ToolOutputKind kind);

}  // namespace orlix::tool
