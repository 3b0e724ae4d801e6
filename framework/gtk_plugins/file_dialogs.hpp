#pragma once
// The folder picker and the Save dialog as GTK shows them
// (GtkFileChooserNative: the desktop's own dialog through the portal where
// one runs, GTK's file chooser otherwise).
//
// Guarantees: `done` is called exactly once, on the UI thread, with the chosen
// local path or nullopt (cancelled, closed, or a place that is not a local
// file); never before the call returns. The Save dialog asks before replacing
// an existing file. Filters match their extensions without regard to case.
// Thread: UI thread only; the dialogs are not modal loops, so the caller's
// loop (and everything it posts) goes on while they are open.
//
// Usage:
//   show_folder_picker({.title = "Open folder"}, parent, [](std::optional<std::string> folder) {
//     if (folder) open_folder(*folder);
//   });

#include <functional>
#include <optional>
#include <string>

#include "framework/plugins/dialog.hpp"

typedef struct _GtkWindow GtkWindow;

namespace orlix::fw::gtk_plugins {

using PathCallback = std::move_only_function<void(std::optional<std::string> path)>;

void show_folder_picker(const FolderPickOptions& options, GtkWindow* parent, PathCallback done);
void show_save_dialog(const SaveOptions& options, GtkWindow* parent, PathCallback done);

// "orlix" -> "*.[oO][rR][lL][iI][xX]": GTK 3 patterns are case-sensitive.
std::string extension_pattern(std::string_view extension);

}  // namespace orlix::fw::gtk_plugins
