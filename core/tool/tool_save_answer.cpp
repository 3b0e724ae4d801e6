/*
 * Turns the path picked in a save dialog into a verdict: take it, ask again, or refuse, which is
 * the default answer. A path that is taken has passed check_tool_output_destination first.
 */
#include "core/tool/tool_save_answer.hpp"

#include "core/tool/output_destination.hpp"

namespace orlix::tool {
namespace {

bool ends_with_extension(std::string_view path, std::string_view extension) {
  if (path.size() < extension.size() + 1) return false;
  // For "/a/Plan.PDF" the tail is ".PDF"; just the path is lowered, so the extension must come in
  // lower case.
  const std::string_view tail = path.substr(path.size() - extension.size() - 1);
  if (tail.front() != '.') return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    char c = tail[i + 1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != extension[i]) return false;
  }
  return true;
}

ToolOutputKind other_kind(ToolOutputKind kind) {
  return kind == ToolOutputKind::Pdf ? ToolOutputKind::Dxf : ToolOutputKind::Pdf;
}

ToolSaveAnswer checked(platform::Files& files, std::string path, ToolOutputKind kind) {
  if (!check_tool_output_destination(files, path, kind)) return {};
  return {.verdict = ToolSaveVerdict::take, .path = std::move(path)};
}

}  // namespace

ToolSaveAnswer judge_tool_save_answer(platform::Files& files, std::string_view chosen, ToolOutputKind kind) {
  if (ends_with_extension(chosen, tool_output_extension(kind))) return checked(files, std::string(chosen), kind);
  // A PDF is not saved as "plan.dxf", nor completed to "plan.dxf.pdf".
  if (ends_with_extension(chosen, tool_output_extension(other_kind(kind)))) return {};
  std::string completed = std::string(chosen) + "." + std::string(tool_output_extension(kind));
  // The user picked "plan", not the existing "plan.pdf", so that file is not taken without asking.
  // lstat also finds a link whose target is missing.
  if (files.lstat(completed)) return {.verdict = ToolSaveVerdict::ask_again, .path = std::move(completed)};
  return checked(files, std::move(completed), kind);
}

}  // namespace orlix::tool
