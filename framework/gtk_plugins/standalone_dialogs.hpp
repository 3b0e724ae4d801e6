#pragma once
// The framework's Dialogs for a process that has no application and no
// main loop (a start that only launches tool viewers, or a viewer that
// failed before its window): the message box is shown at once on the
// calling thread (show_message_box runs a loop of its own), or written to
// stderr when there is no display. There is no window to ask a file or a
// folder from: those calls fail (or, once refused, answer nullopt as every
// Dialogs does).
// Thread: one thread, which owns GTK in this process; never beside a
// running GTK main loop on another thread.
//
// Usage:
//   parts.dialogs = std::make_shared<StandaloneDialogs>();
//   dialogs->message({.title = "Orlix Desktop", .text = text, .kind = MessageKind::error});

#include <string_view>

#include "framework/plugins/dialog.hpp"

namespace orlix::fw::gtk_plugins {

inline constexpr std::string_view kNoWindowToAskFrom = "No window is open to ask from.";

class StandaloneDialogs final : public Dialogs {
 public:
  base::Result<std::optional<PickedFolder>> pick_folder(const FolderPickOptions& options) override;
  base::Result<std::optional<std::string>> save_file(const SaveOptions& options) override;
  base::Result<MessageAnswer> message(const MessageOptions& options) override;
};

}  // namespace orlix::fw::gtk_plugins
