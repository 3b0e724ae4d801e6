#pragma once
// The framework's Dialogs on GTK: folder picker and Save dialog
// (file_dialogs.hpp) and the message box (message_box.hpp).
//
// Guarantees:
//   - pick_folder and save_file block their caller until the user answers
//     while the dialog runs on the UI thread; cancelling gives nullopt; a
//     chosen place without a local path is answered with its address. If
//     the UI loop ends first, they fail with kUiLoopGone instead of hanging.
//   - message() from another thread is marshalled the same way; on the UI
//     thread, or before the loop runs, it shows the box at once (it runs a
//     loop of its own). With no display, or once the backend and its loop
//     are gone, it writes the stderr line of show_message_box.
//   - A dialog gets the window named by parent_label as its parent when
//     `parent_of` finds one; otherwise it has none.
//   - Once refuse_file_dialogs() has been called, pick_folder and save_file
//     answer nullopt without showing anything; the refusal is read on the UI
//     thread in the turn that would show the dialog. The folder pickers and
//     Save dialogs open at the refusal close on the UI thread (at once when
//     it is refused there), answering nullopt.
// Thread: pick_folder and save_file from any thread but the UI thread (a call
// there would wait on itself: it asserts). message() from any thread.
//
// Usage:
//   auto dialogs = std::make_shared<GtkDialogs>(backend);
//   builder.plugin(std::make_unique<DialogPlugin>(dialogs));
//   ORLIX_TRY(auto folder, dialogs->pick_folder({.title = "Open folder"}));   // pool thread

#include <functional>
#include <memory>
#include <string_view>

#include "framework/backend/backend.hpp"
#include "framework/plugins/dialog.hpp"

typedef struct _GtkWindow GtkWindow;

namespace orlix::fw::gtk_plugins {

struct GtkDialogsOptions {
  // UI thread: the GtkWindow of a window label, or nullptr.
  std::function<GtkWindow*(std::string_view label)> parent_of{};
};

class OpenFileDialogs;

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(std::weak_ptr<Backend> backend, GtkDialogsOptions options = {});

  base::Result<std::optional<PickedFolder>> pick_folder(const FolderPickOptions& options) override;
  base::Result<std::optional<std::string>> save_file(const SaveOptions& options) override;
  base::Result<MessageAnswer> message(const MessageOptions& options) override;

 protected:
  void close_file_dialogs() override;

 private:
  std::weak_ptr<Backend> backend_;
  GtkDialogsOptions options_;
  // Its content is touched on the UI thread only.
  std::shared_ptr<OpenFileDialogs> open_;
};

}  // namespace orlix::fw::gtk_plugins
