/*
 * Asks for a save path and repeats the question until the answer can be taken or is given up.
 * ask() opens a dialog and hands its answer to on_answer(), which judges it and either finishes or
 * calls ask() again with a completed name. The request and the completion callback are moved along
 * this loop, so one owner at a time holds them and each path ends in a single call.
 */
#include "app/tool_viewer/tool_save_dialog.hpp"

#include <utility>

#include "core/tool/output_destination.hpp"
#include "core/tool/tool_save_answer.hpp"

namespace orlix::app {
namespace {

struct SaveAsk {
  std::shared_ptr<ToolDialogs> dialogs;
  ToolOwnerWindow owner;
  platform::Files* files;
  tool::ToolOutputKind kind;
};

// Declared early because ask() and on_answer() call each other.
void ask(SaveAsk request, const fw::SaveOptions& options, ToolPathAnswer done);

void on_answer(SaveAsk request, ToolPathAnswer done, std::optional<std::string> chosen) {
  if (!chosen) return done(std::nullopt);
  tool::ToolSaveAnswer answer = tool::judge_tool_save_answer(*request.files, *chosen, request.kind);
  switch (answer.verdict) {
    case tool::ToolSaveVerdict::take: return done(std::move(answer.path));
    case tool::ToolSaveVerdict::refuse: return done(std::nullopt);
    case tool::ToolSaveVerdict::ask_again: {
      // The part after the last slash: "/home/u/beam.pdf" gives "beam.pdf", with "/home/u" as the
      // folder to open in.
      const std::string name = answer.path.substr(answer.path.rfind('/') + 1);
      const fw::SaveOptions again =
          tool_save_dialog_options(request.kind, name, tool::parent_folder(answer.path));
      return ask(std::move(request), again, std::move(done));
    }
  }
}

void ask(SaveAsk request, const fw::SaveOptions& options, ToolPathAnswer done) {
  // Looked up anew for each dialog, since the window may have gone between two questions.
  const std::shared_ptr<fw::Window> owner = request.owner ? request.owner() : nullptr;
  // A copy of its own, because request is moved into the callback in the very call that uses the
  // dialogs.
  const std::shared_ptr<ToolDialogs> dialogs = request.dialogs;
  dialogs->ask_save_path(owner, options,
                         [request = std::move(request),
                          done = std::move(done)](std::optional<std::string> chosen) mutable {
                           on_answer(std::move(request), std::move(done), std::move(chosen));
                         });
}

}  // namespace

fw::SaveOptions tool_save_dialog_options(tool::ToolOutputKind kind, std::string name,
                                         std::optional<std::string> folder) {
  const tool::ToolOutputFilter filter = tool::tool_output_filter(kind);
  return fw::SaveOptions{
      .title = std::string(tool::kToolSaveDialogTitle),
      .default_name = std::move(name),
      .start_folder = std::move(folder),
      .filters = {fw::FileFilter{.name = std::string(filter.display),
                                 .extensions = {std::string(tool::tool_output_extension(kind))}}},
      .parent_label = {},
  };
}

void show_tool_save_dialog(std::shared_ptr<ToolDialogs> dialogs, ToolOwnerWindow owner, platform::Files& files,
                           std::string default_name, tool::ToolOutputKind kind, ToolPathAnswer done) {
  // The file access is kept as a plain pointer, so it must outlive the dialog and not just this
  // call.
  SaveAsk request{.dialogs = std::move(dialogs), .owner = std::move(owner), .files = &files, .kind = kind};
  ask(std::move(request), tool_save_dialog_options(kind, std::move(default_name), std::nullopt), std::move(done));
}

}  // namespace orlix::app
