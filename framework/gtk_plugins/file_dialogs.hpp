#pragma once
// The folder picker and the Save dialog as GTK shows them
// (GtkFileChooserNative: the desktop's own dialog through the portal where
// one runs, GTK's file chooser otherwise).
//
// Guarantees: `done` is called exactly once, on the UI thread, never before
// the call returns: the Save dialog with the chosen local path or nullopt
// (cancelled, closed); the folder picker with the chosen folder's local path,
// the address of a chosen place that has none (gtk_file_chooser_get_uri: the
// picker offers remote places too, so the caller can say why it cannot use
// one), or nullopt. The Save dialog asks before replacing an existing file.
// Filters match their extensions without regard to case. A dialog shown
// with an OpenFileDialogs is listed there while it is open, so that its
// owner can close them all at once (each answers nullopt, as if cancelled).
// Thread: UI thread only; the dialogs are not modal loops, so the caller's
// loop (and everything it posts) goes on while they are open.
//
// Usage:
//   show_folder_picker({.title = "Open folder"}, parent, [](std::optional<PickedFolder> folder) {
//     if (folder && folder->kind == PickedFolder::Kind::path) open_folder(folder->value);
//   });
//   open->cancel_all();   // with `open` given to the show calls

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugins/dialog.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkNativeDialog GtkNativeDialog;

namespace orlix::fw::gtk_plugins {

using PathCallback = std::move_only_function<void(std::optional<std::string> path)>;
using FolderCallback = std::move_only_function<void(std::optional<PickedFolder> folder)>;

// The file dialogs one owner has open. UI thread only.
class OpenFileDialogs {
 public:
  // Every dialog still open answers nullopt, as a cancelled one does, and
  // goes away.
  void cancel_all();
  bool empty() const { return open_.empty(); }

 private:
  friend struct FileDialogPending;  // file_dialogs.cpp
  std::vector<GtkNativeDialog*> open_;
};

void show_folder_picker(const FolderPickOptions& options, GtkWindow* parent, FolderCallback done,
                        std::shared_ptr<OpenFileDialogs> open = nullptr);
void show_save_dialog(const SaveOptions& options, GtkWindow* parent, PathCallback done,
                      std::shared_ptr<OpenFileDialogs> open = nullptr);

// "orlix" -> "*.[oO][rR][lL][iI][xX]": GTK 3 patterns are case-sensitive.
std::string extension_pattern(std::string_view extension);

}  // namespace orlix::fw::gtk_plugins
