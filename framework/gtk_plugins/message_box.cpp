/*
 * Shows a message as a GTK dialog, or writes it as one line to a stream when no display can be
 * opened. Both entry points check for the display first, then share make_message_dialog and
 * answer_of; one blocks in a loop of its own, the other returns and delivers the answer from a
 * signal handler. unasked_answer supplies the reply whenever no button was pressed, so the
 * fallback and a closed window agree.
 */
#include "framework/gtk_plugins/message_box.hpp"

#include <gtk/gtk.h>

#include "framework/gtk/gtk_text.hpp"
#include "framework/gtk/window_class.hpp"

namespace orlix::fw::gtk_plugins {
namespace {

// The least committing answer each set of buttons allows. The return after the switch covers
// values outside the enumeration.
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
    // Example: closing a yes_no box arrives as a delete-event response and becomes no.
    default:
      // Closed with Escape or the window's close button: the box was not
      // agreed to, except where agreeing is the only choice.
      return buttons == MessageButtons::ok ? MessageAnswer::ok : unasked_answer(buttons);
  }
}

}  // namespace

bool gtk_display_available() {
  if (gdk_display_get_default() != nullptr) return true;
  // Success of init_gtk is not enough by itself; a default display must exist afterwards.
  return gtk::init_gtk() && gdk_display_get_default() != nullptr;
}

std::string message_fallback_line(const MessageOptions& options) {
  // Joined before the loop below, so line breaks in the title are folded too. Each break character
  // becomes one space, so "\r\n" leaves two.
  std::string line = options.title.empty() ? options.text : options.title + ": " + options.text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

MessageAnswer write_message_fallback(const MessageOptions& options, std::FILE* out) {
  const std::string line = message_fallback_line(options) + "\n";
  std::fputs(line.c_str(), out);
  // Flushed at once, so the line is out even if the process ends abnormally soon after.
  std::fflush(out);
  return unasked_answer(options.buttons);
}

namespace {

// Builds the dialog without showing it; the caller shows and destroys it.
GtkWidget* make_message_dialog(const MessageOptions& options, GtkWindow* parent) {
  const std::string text = gtk::valid_utf8(options.text);
  GtkWidget* dialog =
      gtk_message_dialog_new(parent,
                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             message_type(options.kind), buttons_type(options.buttons), "%s", text.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), gtk::valid_utf8(options.title).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  return dialog;
}

}  // namespace

MessageAnswer show_message_box(const MessageOptions& options, std::FILE* fallback) {
  if (!gtk_display_available()) return write_message_fallback(options, fallback);
  GtkWidget* dialog = make_message_dialog(options, nullptr);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  // gtk_dialog_run only waits for the response and leaves the dialog alive, so it is destroyed
  // here.
  gtk_widget_destroy(dialog);
  return answer_of(response, options.buttons);
}

void show_message_box_async(const MessageOptions& options, GtkWindow* parent,
                            std::move_only_function<void(MessageAnswer)> done, std::FILE* fallback) {
  if (!gtk_display_available()) {
    const MessageAnswer answer = write_message_fallback(options, fallback);
    // Here the callback runs before this function returns, unlike the path with a display.
    if (done) done(answer);
    return;
  }
  GtkWidget* dialog = make_message_dialog(options, parent);
  // Holds what the handler needs later, since `options` may be gone by the time the user answers.
  struct Pending {
    MessageButtons buttons;
    std::move_only_function<void(MessageAnswer)> done;
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* answered, gint response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        // The callback and the answer are taken out before the dialog is destroyed, because that
        // drops the handler and can free `pending`. The callback then runs with the box already
        // gone.
        auto done = std::move(pending->done);
        const MessageAnswer answer = answer_of(response, pending->buttons);
        gtk_widget_destroy(GTK_WIDGET(answered));
        if (done) done(answer);
      }),
      new Pending{options.buttons, std::move(done)},
      +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags{});
  gtk_widget_show(dialog);
}

}  // namespace orlix::fw::gtk_plugins
