#include "framework/gtk_plugins/file_dialogs.hpp"

#include <gtk/gtk.h>

#include <vector>

#include "framework/gtk/gtk_text.hpp"

namespace orlix::fw::gtk_plugins {

// One open dialog and the answer it owes.
struct FileDialogPending {
  GtkFileChooserNative* dialog = nullptr;  // owned
  FolderCallback done;
  std::shared_ptr<OpenFileDialogs> open;  // where it is listed while open, if anywhere

  void listed() {
    if (open) open->open_.push_back(GTK_NATIVE_DIALOG(dialog));
  }
  void unlisted() {
    if (open) std::erase(open->open_, GTK_NATIVE_DIALOG(dialog));
  }
};

void OpenFileDialogs::cancel_all() {
  // Each answer takes its dialog off the list.
  const std::vector<GtkNativeDialog*> open = open_;
  for (GtkNativeDialog* dialog : open) g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_CANCEL);
}

namespace {

using Pending = FileDialogPending;

// The accepted choice: its local path, else its address.
std::optional<PickedFolder> chosen(GtkFileChooser* chooser) {
  gchar* name = gtk_file_chooser_get_filename(chooser);
  if (name != nullptr) {
    PickedFolder picked = PickedFolder::local(name);
    g_free(name);
    return picked;
  }
  gchar* uri = gtk_file_chooser_get_uri(chooser);
  if (uri == nullptr) return std::nullopt;
  PickedFolder picked = PickedFolder::at_address(uri);
  g_free(uri);
  return picked;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<PickedFolder> answer;
  if (response == GTK_RESPONSE_ACCEPT) answer = chosen(GTK_FILE_CHOOSER(dialog));
  auto done = std::move(pending->done);
  // The dialog goes before the answer: the callback may open the next one.
  pending->unlisted();
  g_signal_handlers_disconnect_by_data(pending->dialog, pending);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->dialog));
  g_object_unref(pending->dialog);
  delete pending;
  done(std::move(answer));
}

void show(GtkFileChooserNative* dialog, const std::optional<std::string>& start_folder, bool local_only,
          FolderCallback done, std::shared_ptr<OpenFileDialogs> open) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, local_only ? TRUE : FALSE);
  if (start_folder && !start_folder->empty()) {
    gtk_file_chooser_set_current_folder(chooser, start_folder->c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* pending = new Pending{.dialog = dialog, .done = std::move(done), .open = std::move(open)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  pending->listed();
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Matched as itself, not as a wildcard.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void show_folder_picker(const FolderPickOptions& options, GtkWindow* parent, FolderCallback done,
                        std::shared_ptr<OpenFileDialogs> open) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(gtk::valid_utf8(options.title).c_str(), parent,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
  // Remote places are offered too: a choice of one comes back as its
  // address, and the caller tells the user why it cannot be used.
  show(dialog, options.start_folder, false, std::move(done), std::move(open));
}

void show_save_dialog(const SaveOptions& options, GtkWindow* parent, PathCallback done,
                      std::shared_ptr<OpenFileDialogs> open) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      gtk::valid_utf8(options.title).c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, gtk::valid_utf8(filter.name).c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
  if (!options.default_name.empty()) {
    gtk_file_chooser_set_current_name(chooser, gtk::valid_utf8(options.default_name).c_str());
  }
  // A file to write must be one on this machine.
  show(
      dialog, options.start_folder, true,
      [done = std::move(done)](std::optional<PickedFolder> chosen) mutable {
        std::optional<std::string> path;
        if (chosen && chosen->kind == PickedFolder::Kind::path) path = std::move(chosen->value);
        done(std::move(path));
      },
      std::move(open));
}

}  // namespace orlix::fw::gtk_plugins
