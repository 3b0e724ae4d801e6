#include "framework/gtk_plugins/message_box.hpp"

#include <gtk/gtk.h>

#include "framework/gtk/gtk_text.hpp"

namespace orlix::fw::gtk_plugins {
namespace {

MessageAnswer unasked_answer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::ok: return MessageAnswer::ok;
    case MessageButtons::ok_cancel: return MessageAnswer::cancel;
    case MessageButtons::yes_no: return MessageAnswer::no;
  }
  return MessageAnswer::cancel;
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::info: return GTK_MESSAGE_INFO;
    case MessageKind::warning: return GTK_MESSAGE_WARNING;
    case MessageKind::error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_OTHER;
}

GtkButtonsType buttons_type(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::ok: return GTK_BUTTONS_OK;
    case MessageButtons::ok_cancel: return GTK_BUTTONS_OK_CANCEL;
    case MessageButtons::yes_no: return GTK_BUTTONS_YES_NO;
  }
  return GTK_BUTTONS_OK;
}

MessageAnswer answer_of(gint response, MessageButtons buttons) {
  switch (response) {
    case GTK_RESPONSE_OK: return MessageAnswer::ok;
    case GTK_RESPONSE_YES: return MessageAnswer::yes;
    case GTK_RESPONSE_NO: return MessageAnswer::no;
    case GTK_RESPONSE_CANCEL: return MessageAnswer::cancel;
    default:
      // Closed with Escape or the window's close button: the box was not
      // agreed to, except where agreeing is the only choice.
      return buttons == MessageButtons::ok ? MessageAnswer::ok : unasked_answer(buttons);
  }
}

}  // namespace

bool gtk_display_available() {
  if (gdk_display_get_default() != nullptr) return true;
  return gtk_init_check(nullptr, nullptr) != FALSE && gdk_display_get_default() != nullptr;
}

std::string message_fallback_line(const MessageOptions& options) {
  std::string line = options.title.empty() ? options.text : options.title + ": " + options.text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

MessageAnswer write_message_fallback(const MessageOptions& options, std::FILE* out) {
  const std::string line = message_fallback_line(options) + "\n";
  std::fputs(line.c_str(), out);
  std::fflush(out);
  return unasked_answer(options.buttons);
}

MessageAnswer show_message_box(const MessageOptions& options, std::FILE* fallback) {
  if (!gtk_display_available()) return write_message_fallback(options, fallback);
  const std::string text = gtk::valid_utf8(options.text);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(options.kind),
                                             buttons_type(options.buttons), "%s", text.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), gtk::valid_utf8(options.title).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return answer_of(response, options.buttons);
}

}  // namespace orlix::fw::gtk_plugins
