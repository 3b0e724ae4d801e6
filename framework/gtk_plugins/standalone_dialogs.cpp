/*
 * Answers file and folder requests without opening a dialog, and passes messages to the blocking
 * message box.
 */
#include "framework/gtk_plugins/standalone_dialogs.hpp"

#include "framework/gtk_plugins/message_box.hpp"

namespace orlix::fw::gtk_plugins {

base::Result<std::optional<PickedFolder>> StandaloneDialogs::pick_folder(const FolderPickOptions&) {
  // Refusal is checked first, so it gives an empty success instead of the error below.
  if (file_dialogs_refused()) return std::nullopt;
  return base::fail(std::string(kNoWindowToAskFrom));
}

base::Result<std::optional<std::string>> StandaloneDialogs::save_file(const SaveOptions&) {
  if (file_dialogs_refused()) return std::nullopt;
  return base::fail(std::string(kNoWindowToAskFrom));
}

base::Result<MessageAnswer> StandaloneDialogs::message(const MessageOptions& options) {
  return show_message_box(options);
}

}  // namespace orlix::fw::gtk_plugins
