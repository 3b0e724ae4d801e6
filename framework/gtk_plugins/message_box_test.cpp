/*
 * Checks the path without a display: show_message_box must write one line to the given stream and
 * return the unasked answer for its buttons. Each case writes to a temporary file of its own,
 * which is read back.
 */
#include "framework/gtk_plugins/message_box.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

namespace orlix::fw::gtk_plugins {
namespace {

// Rewinds first, since writing left the position at the end. Lines longer than the buffer arrive
// in pieces and are joined.
std::string read_all(std::FILE* file) {
  std::rewind(file);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) out += buffer;
  return out;
}

// Runs in its own process (one CTest case per test), so clearing the display
// variables touches no other test.
TEST(MessageBoxWithoutDisplay, WritesOneLineAndAnswersAsTheDefaultButton) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // Stops here if a display is still found, as the calls below would otherwise open a dialog and
  // wait for an answer.
  ASSERT_FALSE(gtk_display_available());

  struct Case {
    MessageOptions options;
    std::string line;
    MessageAnswer answer;
  };
  const Case cases[] = {
      {{.title = "Notes", .text = "The file is gone.", .kind = MessageKind::error},
       "Notes: The file is gone.\n", MessageAnswer::ok},
      {{.title = "Notes", .text = "first\nsecond\r\nthird"}, "Notes: first second  third\n", MessageAnswer::ok},
      {{.title = "", .text = "untitled"}, "untitled\n", MessageAnswer::ok},
      {{.title = "Q", .text = "Replace it?", .buttons = MessageButtons::yes_no}, "Q: Replace it?\n",
       MessageAnswer::no},
      {{.title = "Q", .text = "Go on?", .buttons = MessageButtons::ok_cancel}, "Q: Go on?\n",
       MessageAnswer::cancel},
  };
  for (const auto& c : cases) {
    // Opened for writing and reading, and removed when closed.
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(show_message_box(c.options, sink), c.answer);
    EXPECT_EQ(read_all(sink), c.line);
    std::fclose(sink);
  }
}

}  // namespace
}  // namespace orlix::fw::gtk_plugins
