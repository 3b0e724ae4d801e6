#pragma once
// A full picture of the host window for "left exactly as it was" checks:
// every descendant's parent, rectangle, visibility, enabled state and place
// among its siblings, the outer window's rectangle and the focus.
//
// Guarantees: `ExpectSameState` prints each difference it finds.
// Thread: the host's thread.
// Errors: none.
//
// Usage:
//   HostState before = CaptureState(host.outer);
//   ... refused attach ...
//   ExpectSameState(before, CaptureState(host.outer), "missing picture");

#include <windows.h>

#include <vector>

namespace harness {

struct WindowState {
  HWND window;
  HWND parent;
  RECT rectInParent;
  bool visible;  // WS_VISIBLE style bit
  bool enabled;
  int siblingIndex;  // 0 on top
};

struct HostState {
  RECT outerRect;
  RECT outerClient;
  HWND focus;
  std::vector<WindowState> windows;
};

HostState CaptureState(HWND outer);
bool ExpectSameState(const HostState& before, const HostState& after, const char* where);

// A window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window);

}  // namespace harness
