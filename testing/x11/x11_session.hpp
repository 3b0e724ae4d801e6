#pragma once
// A test's own connection to an X server for driving real
// program windows from outside: find a top-level window by its
// _NET_WM_NAME, read a pixel of it, press keys and click into it through XTest, ask
// it to close with WM_DELETE_WINDOW, and read a UTF-8 text property.
//
// Every wait blocks on the X connection, woken by the server's events
// (windows created, mapped, renamed, destroyed; properties changed; the
// window's contents damaged), and re-checks its condition after each; it
// gives up at its limit. A window that goes away while it is used is not an
// error: requests on it fail quietly and the answer is "nothing".
// There is no window manager under Xvfb: top-level windows are the root's
// children, and focus is set directly.
// Thread: one thread per session.
//
// Usage:
//   PrivateXServer server;
//   X11Session x(server.display().value_or(""));
//   ASSERT_TRUE(x.connected());
//   auto window = x.wait_for_window("Beam check — Orlix tool", 60s);
//   ASSERT_TRUE(window && x.wait_for_pixel(*window, 550, 400, *parse_rgb("#1f8a4c"), 30s));
//   x.press_key(*window, "Escape");
//   EXPECT_TRUE(x.wait_until_gone(*window, 30s));

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Xlib's connection type, declared as Xlib declares it.
struct _XDisplay;

namespace orlix::testing {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#rrggbb", lower or upper case; nothing for any other text.
std::optional<Rgb> parse_rgb(std::string_view text);
std::string to_text(const Rgb& colour);

// An X window id.
using XWindowId = unsigned long;

class X11Session {
 public:
  // `display` as ":1"; empty: $DISPLAY.
  explicit X11Session(const std::string& display);
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // False when the display could not be opened or XTest or XDamage is
  // missing.
  bool connected() const { return display_ != nullptr; }

  // Mapped top-level windows whose _NET_WM_NAME is exactly `name`, in
  // stacking order.
  std::vector<XWindowId> windows_named(std::string_view name);
  // Waits until at least `count` such windows are mapped; all of them, or
  // nothing at the limit.
  std::optional<std::vector<XWindowId>> wait_for_windows(std::string_view name, std::size_t count,
                                                         std::chrono::milliseconds limit);
  std::optional<XWindowId> wait_for_window(std::string_view name, std::chrono::milliseconds limit);
  // Waits until the window is destroyed or unmapped.
  bool wait_until_gone(XWindowId window, std::chrono::milliseconds limit);

  // The pixel at (x, y) of the window's contents, or nothing when the
  // window is gone or not viewable.
  std::optional<Rgb> pixel(XWindowId window, int x, int y);
  // Waits, woken by damage to the window, until the pixel is `want`.
  bool wait_for_pixel(XWindowId window, int x, int y, Rgb want, std::chrono::milliseconds limit);
  // The window's inner size, or nothing when it is gone.
  std::optional<std::pair<int, int>> size(XWindowId window);

  // Focuses the window and presses and releases the key named by its X
  // keysym name ("Escape", "F10", "Right", "Return", "a"), with the keys of
  // `modifiers` held ("Control_L", "Shift_L").
  bool press_key(XWindowId window, std::string_view keysym, const std::vector<std::string>& modifiers = {});
  // Types `text` (printable ASCII) key by key, shifted where the keyboard
  // map needs it.
  bool type_text(XWindowId window, std::string_view text);
  // Moves the pointer to (x, y) of the window's contents and clicks the
  // first button there once, press and release with nothing between, as a
  // quick click of a user's.
  bool click(XWindowId window, int x, int y);
  // The window manager's close request (WM_PROTOCOLS / WM_DELETE_WINDOW).
  bool send_delete(XWindowId window);

  // A UTF-8 text property of the window, or nothing when it is not set.
  std::optional<std::string> text_property(XWindowId window, std::string_view property);
  std::optional<std::string> wait_for_text_property(XWindowId window, std::string_view property,
                                                    std::chrono::milliseconds limit);

 private:
  // Processes the events at hand, then blocks for the next one until
  // `deadline`; false once the deadline has passed.
  bool wait_for_event(std::chrono::steady_clock::time_point deadline);
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
  void watch_top_levels();
  unsigned long atom(std::string_view name);
  bool focus(XWindowId window);

  ::_XDisplay* display_ = nullptr;
  int damage_event_base_ = 0;
};

}  // namespace orlix::testing
