/*
 * Drives other programs' windows over one Xlib connection: it finds them, waits on them, reads
 * their pixels and text properties, and sends keys, clicks and close requests. The waits all run
 * through wait_until, which selects events on the top-level windows, tests a condition and sleeps
 * until the connection has something to read or the time is up. Events are dropped once read and
 * the condition is asked again, so answers come from the server's current state and not from event
 * contents. Keys and clicks go through XTest and so act on the focus and pointer of the whole
 * display.
 */
#include "testing/x11/x11_session.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <cstdio>

namespace orlix::testing {
namespace {

// Requests on a window that has just gone fail with BadWindow or BadMatch;
// for a test driving windows from outside that is an ordinary answer.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cuts one colour out of a pixel and scales it to 0..255. With the mask 0xf800 the shift is 11 and
// top is 31, so a stored 31 gives 255 and a stored 16 gives 16 * 255 / 31 = 131.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  // A zero mask has no set bit at which the loop below could stop.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long top = mask >> shift;
  return static_cast<std::uint8_t>(top == 255 ? value : value * 255 / top);
}

}  // namespace

// Takes exactly a # and six hex digits of either case. In #1a2b3c the second round reads
// characters 3 and 4, 2 and b, which make 2 * 16 + 11 = 43.
std::optional<Rgb> parse_rgb(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint8_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(text[1 + 2 * i]);
    const int low = hex_digit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    parts[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{parts[0], parts[1], parts[2]};
}

std::string to_text(const Rgb& colour) {
  // Room for the #, six digits and the closing zero byte.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return buffer;
}

// An empty name lets Xlib use the DISPLAY variable. The error handler is one per process, so it
// also replaces the handler for other connections. When the display or an extension is not there,
// display_ stays null.
X11Session::X11Session(const std::string& display) {
  XSetErrorHandler(ignore_x_errors);
  display_ = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (display_ == nullptr) return;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor) ||
      !XDamageQueryExtension(display_, &damage_event_base_, &error_base)) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return;
  }
  // Reports top-level windows being made, mapped, unmapped or destroyed, so that a wait for a new
  // window wakes up.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XFlush(display_);
}

X11Session::~X11Session() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

unsigned long X11Session::atom(std::string_view name) {
  return XInternAtom(display_, std::string(name).c_str(), False);
}

// Reaches only the direct children of the root. Selecting again on a known window just sets the
// same mask for this client, so it may be repeated on each round of a wait.
void X11Session::watch_top_levels() {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XSelectInput(display_, children[i], PropertyChangeMask | StructureNotifyMask);
  }
  if (children != nullptr) XFree(children);
}

// Returns false only when nothing was queued and the deadline has passed. Queued events are
// drained in one go, so a burst of them costs the caller a single check of its condition.
bool X11Session::wait_for_event(std::chrono::steady_clock::time_point deadline) {
  // Whatever arrived is only a wake-up: the caller re-checks its condition.
  XFlush(display_);
  bool any = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    any = true;
  }
  if (any) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return false;
  // The cast rounds down, so 0.4 ms left becomes 0; the 1 added below makes poll sleep instead of
  // spinning through the last fraction.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
  pollfd fd{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
  (void)::poll(&fd, 1, static_cast<int>(left) + 1);
  // True even if poll timed out: the caller looks at its condition once more, and the next call
  // reports the deadline.
  return true;
}

// The condition is tested before the clock, so it runs at least once even with a limit of zero. It
// may run many times and should give its answer afresh each time.
bool X11Session::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (display_ == nullptr) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Windows made since the last look get their property and structure
    // events selected before the condition reads them.
    watch_top_levels();
    // Makes sure the server has handled the selections before the condition reads anything. A
    // change after that read then raises an event and cannot slip by between the check and the
    // sleep. False keeps the queued events.
    XSync(display_, False);
    if (done()) return true;
    if (!wait_for_event(deadline)) return false;
  }
}

// Accepts any property type but only 8-bit data; 16-bit and 32-bit properties give nothing, as
// does a property that is not set. The length is counted in 4-byte units, so at most 4 MiB are
// read.
std::optional<std::string> X11Session::text_property(XWindowId window, std::string_view property) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, atom(property), 0, 1 << 20, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> text;
  if (format == 8) text = std::string(reinterpret_cast<const char*>(data), items);
  XFree(data);
  return text;
}

std::vector<XWindowId> X11Session::windows_named(std::string_view name) {
  std::vector<XWindowId> found;
  if (display_ == nullptr) return found;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    // A window without the property gives an empty optional, which never equals a name, not even
    // an empty one.
    if (text_property(children[i], "_NET_WM_NAME") == name) found.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Each round replaces found, so the result is the list of the last check and may hold more than
// count windows. The order is that of XQueryTree, from the bottom of the stack to the top.
std::optional<std::vector<XWindowId>> X11Session::wait_for_windows(std::string_view name, std::size_t count,
                                                                   std::chrono::milliseconds limit) {
  std::vector<XWindowId> found;
  if (!wait_until(
          [&] {
            found = windows_named(name);
            return found.size() >= count;
          },
          limit)) {
    return std::nullopt;
  }
  return found;
}

std::optional<XWindowId> X11Session::wait_for_window(std::string_view name, std::chrono::milliseconds limit) {
  auto found = wait_for_windows(name, 1, limit);
  if (!found) return std::nullopt;
  // Not empty here, because the wait asked for at least one. With several matches this is the
  // lowest in the stack.
  return found->front();
}

// A window that was only unmapped counts as gone just like a destroyed one, for which the
// attribute request fails.
bool X11Session::wait_until_gone(XWindowId window, std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        XWindowAttributes attributes;
        return !XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable;
      },
      limit);
}

std::optional<std::pair<int, int>> X11Session::size(XWindowId window) {
  XWindowAttributes attributes;
  if (display_ == nullptr || !XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  return std::pair{attributes.width, attributes.height};
}

std::optional<Rgb> X11Session::pixel(XWindowId window, int x, int y) {
  if (display_ == nullptr) return std::nullopt;
  XWindowAttributes attributes;
  // XGetImage needs a viewable window. A point outside it makes the request fail as well, which
  // gives a null image and so no colour.
  if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable)
    return std::nullopt;
  XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  const unsigned long value = XGetPixel(image, 0, 0);
  const Rgb colour{channel(value, image->red_mask), channel(value, image->green_mask),
                   channel(value, image->blue_mask)};
  XDestroyImage(image);
  return colour;
}

bool X11Session::wait_for_pixel(XWindowId window, int x, int y, Rgb want, std::chrono::milliseconds limit) {
  if (display_ == nullptr) return false;
  // Each change to the window's contents raises a damage event; reading
  // the pixel again after each one sees every repaint.
  const Damage damage = XDamageCreate(display_, window, XDamageReportNonEmpty);
  const bool seen = wait_until(
      [&] {
        // The server reports only the step from no damage to some, so the damage must be cleared
        // to hear of the next repaint. Clearing comes before reading: a repaint between the two
        // still raises a new event, while the other order could lose it.
        XDamageSubtract(display_, damage, None, None);
        return pixel(window, x, y) == want;
      },
      limit);
  XDamageDestroy(display_, damage);
  XSync(display_, False);
  return seen;
}

bool X11Session::focus(XWindowId window) {
  XWindowAttributes attributes;
  // The server refuses focus for a window that is not viewable, so this is checked first.
  if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return false;
  XRaiseWindow(display_, window);
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
  return true;
}

// The key goes to whatever has the focus, which is why the window is focused first. Modifiers are
// pressed in the given order and released in reverse: Control_L and Shift_L with a go down as
// Control, Shift, a and come up as a, Shift, Control.
bool X11Session::press_key(XWindowId window, std::string_view keysym, const std::vector<std::string>& modifiers) {
  if (display_ == nullptr || !focus(window)) return false;
  const KeySym sym = XStringToKeysym(std::string(keysym).c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
  if (code == 0) return false;
  // Each modifier is looked up before the first event is sent, so an unknown name returns without
  // leaving a key held down.
  std::vector<KeyCode> held;
  for (const std::string& modifier : modifiers) {
    const KeyCode m = XKeysymToKeycode(display_, XStringToKeysym(modifier.c_str()));
    if (m == 0) return false;
    held.push_back(m);
  }
  for (KeyCode m : held) XTestFakeKeyEvent(display_, m, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  for (auto m = held.rbegin(); m != held.rend(); ++m) XTestFakeKeyEvent(display_, *m, False, CurrentTime);
  XSync(display_, False);
  return true;
}

// Types one character at a time; on a character with no keysym or key it returns false, and what
// came before it has already been typed.
bool X11Session::type_text(XWindowId window, std::string_view text) {
  for (const char c : text) {
    const char name[2] = {c, '\0'};
    KeySym sym = XStringToKeysym(name);
    // Letters and digits are their own keysym names, but punctuation has names in words, so these
    // four are mapped by hand.
    if (c == '/') sym = XK_slash;
    if (c == '.') sym = XK_period;
    if (c == '-') sym = XK_minus;
    if (c == '_') sym = XK_underscore;
    if (sym == NoSymbol) return false;
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) return false;
    // The key's unshifted symbol is another one: the map needs Shift.
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
    // press_key wants the name of the key's unshifted symbol: A is found on the key whose plain
    // symbol is a, so it is sent as a with Shift_L.
    const char* key = XKeysymToString(XkbKeycodeToKeysym(display_, code, 0, 0));
    if (key == nullptr ||
        !press_key(window, key, shifted ? std::vector<std::string>{"Shift_L"} : std::vector<std::string>{})) {
      return false;
    }
  }
  return true;
}

// Asks the window to close as a window manager would, leaving the program free to answer with a
// dialog. True means the request was sent, not that the window closed; wait_until_gone can tell
// that.
bool X11Session::send_delete(XWindowId window) {
  if (display_ == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  const Status sent = XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
  return sent != 0;
}

// XTest moves the pointer in root coordinates, so the point is translated first: 10, 5 in a window
// placed at 100, 50 is clicked at 110, 55. The window is not raised, so one lying over that point
// receives the click instead.
bool X11Session::click(XWindowId window, int x, int y) {
  if (display_ == nullptr) return false;
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child))
    return false;
  XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
  return true;
}

// An empty text counts as present and ends the wait. Property events are selected on top-level
// windows, so a change on one of those wakes the wait at once.
std::optional<std::string> X11Session::wait_for_text_property(XWindowId window, std::string_view property,
                                                              std::chrono::milliseconds limit) {
  std::optional<std::string> text;
  if (!wait_until(
          [&] {
            text = text_property(window, property);
            return text.has_value();
          },
          limit)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace orlix::testing
