/*
 * Puts a message in front of the user through a dialog, and writes it to a stream only when no
 * dialog was shown.
 */
#include "app/shell/error_box.hpp"

#include <string>

#include "core/shell/strip_nul.hpp"

namespace orlix::app {

void show_error_box(fw::Dialogs* dialogs, std::string_view message, std::FILE* diagnostics) {
  const std::string text = shell::strip_nul_characters(message);
  if (dialogs != nullptr) {
    auto shown = dialogs->message({.title = std::string(kErrorBoxCaption),
                                   .text = text,
                                   .kind = fw::MessageKind::error,
                                   .buttons = fw::MessageButtons::ok,
                                   .parent_label = {}});
    if (shown) return;
  }
  // The caption is a string_view, which promises no terminator, so its length (13 here) bounds the
  // print.
  std::fprintf(diagnostics, "%.*s: %s\n", static_cast<int>(kErrorBoxCaption.size()), kErrorBoxCaption.data(),
               text.c_str());
  std::fflush(diagnostics);
}

}  // namespace orlix::app
