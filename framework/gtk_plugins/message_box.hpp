#pragma once
// A modal message box (GtkMessageDialog) that works with or without a running
// main loop, and without a display at all.
//
// Guarantees:
//   - With a display, shows the box and blocks until it is answered (the
//     dialog runs a loop of its own, so this works before the program's
//     loop starts, e.g. for a fatal start-up error).
//   - With no display (GTK cannot open one), writes one line to `fallback`:
//     "<title>: <text>" with line breaks folded into spaces, and answers as
//     the default button would: ok for ok boxes, cancel or no for questions,
//     since nobody was asked.
//   - Text is shown as plain text, never as markup; invalid UTF-8 is
//     repaired rather than refused.
// Thread: the UI thread, or, before any loop runs, the thread that will be
// the UI thread. GtkDialogs (below) marshals from other threads.
//
// Usage:
//   show_message_box({.title = "Notes", .text = "The file is gone.", .kind = MessageKind::error});
//   if (show_message_box({.text = "Replace it?", .buttons = MessageButtons::yes_no}) ==
//       MessageAnswer::yes) { replace(); }

#include <cstdio>
#include <functional>
#include <string>

#include "framework/plugins/dialog.hpp"

typedef struct _GtkWindow GtkWindow;

namespace orlix::fw::gtk_plugins {

// Whether GTK has, or can open, a display. Initialises GTK on first success.
bool gtk_display_available();

// The fallback line without its line break.
std::string message_fallback_line(const MessageOptions& options);

// Writes the fallback line (and a line break) and gives the unasked answer.
MessageAnswer write_message_fallback(const MessageOptions& options, std::FILE* out);

MessageAnswer show_message_box(const MessageOptions& options, std::FILE* fallback = stderr);

// The same box without waiting for it, for a running loop that must go on
// (its UI thread only): modal to `parent` when one is given, destroyed when
// answered; `done`, when given, hears the answer then. With no display it
// writes the fallback line and answers at once.
void show_message_box_async(const MessageOptions& options, GtkWindow* parent,
                            std::move_only_function<void(MessageAnswer)> done = {}, std::FILE* fallback = stderr);

}  // namespace orlix::fw::gtk_plugins
