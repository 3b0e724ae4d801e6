/*
 * Records a host's windows and compares two such records. A capture enumerates all descendants of
 * the outer window and stores each with its parent, rectangle, flags and place among its siblings.
 * The comparison pairs windows by handle, prints what differs and records failed checks in the
 * shared count, from which it also derives its result.
 */
#include "host_state.hpp"

#include <cstdio>

#include "check.hpp"

namespace harness {
namespace {

// Counts the siblings above the window, so one with two above it gets 2.
int SiblingIndex(HWND window) {
  int index = 0;
  for (HWND w = GetWindow(window, GW_HWNDPREV); w != nullptr; w = GetWindow(w, GW_HWNDPREV)) ++index;
  return index;
}

BOOL CALLBACK Collect(HWND window, LPARAM data) {
  auto* windows = reinterpret_cast<std::vector<WindowState>*>(data);
  windows->push_back({window, GetParent(window), RectInParent(window),
                      (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0, IsWindowEnabled(window) != FALSE,
                      SiblingIndex(window)});
  return TRUE;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

RECT RectInParent(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  // Converts both corners from screen coordinates. A 75 by 23 button placed at (252, 324) gives
  // (252, 324, 327, 347).
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

HostState CaptureState(HWND outer) {
  HostState state{};
  GetWindowRect(outer, &state.outerRect);
  GetClientRect(outer, &state.outerClient);
  // GetFocus sees only the calling thread's focus, so capture on the host's thread.
  state.focus = GetFocus();
  EnumChildWindows(outer, Collect, reinterpret_cast<LPARAM>(&state.windows));
  return state;
}

bool ExpectSameState(const HostState& before, const HostState& after, const char* where) {
  // Failures from earlier cases stay in the count, so the result compares against its value on
  // entry.
  const int failures = FailureCount();
  if (!SameRect(before.outerRect, after.outerRect)) {
    std::printf("  [%s] outer rect (%ld,%ld,%ld,%ld) -> (%ld,%ld,%ld,%ld)\n", where, before.outerRect.left,
                before.outerRect.top, before.outerRect.right, before.outerRect.bottom, after.outerRect.left,
                after.outerRect.top, after.outerRect.right, after.outerRect.bottom);
    // A negated string literal is false, so this check fails whenever it is reached and prints its
    // text.
    CHECK(!"outer rectangle unchanged");
  }
  CHECK(SameRect(before.outerClient, after.outerClient));
  if (before.focus != after.focus) {
    std::printf("  [%s] focus %p -> %p\n", where, static_cast<void*>(before.focus), static_cast<void*>(after.focus));
    CHECK(!"focus unchanged");
  }
  if (before.windows.size() != after.windows.size()) {
    std::printf("  [%s] %zu windows -> %zu\n", where, before.windows.size(), after.windows.size());
    CHECK(!"same number of windows");
    // From here on the counts are equal, so a window that was swapped for a new one still shows up
    // as a missing handle.
    return false;
  }
  for (const WindowState& a : before.windows) {
    // Matched by handle: the enumeration order itself follows the z-order.
    const WindowState* match = nullptr;
    for (const WindowState& candidate : after.windows) {
      if (candidate.window == a.window) match = &candidate;
    }
    const int id = GetDlgCtrlID(a.window);
    if (match == nullptr || match->parent != a.parent) {
      std::printf("  [%s] window id %d gone or re-parented\n", where, id);
      CHECK(!"same windows under the same parents");
      continue;
    }
    const WindowState& b = *match;
    if (!SameRect(a.rectInParent, b.rectInParent)) {
      std::printf("  [%s] id %d rect (%ld,%ld,%ld,%ld) -> (%ld,%ld,%ld,%ld)\n", where, id, a.rectInParent.left,
                  a.rectInParent.top, a.rectInParent.right, a.rectInParent.bottom, b.rectInParent.left,
                  b.rectInParent.top, b.rectInParent.right, b.rectInParent.bottom);
      CHECK(!"child rectangle unchanged");
    }
    if (a.visible != b.visible || a.enabled != b.enabled || a.siblingIndex != b.siblingIndex) {
      std::printf("  [%s] id %d visible %d->%d enabled %d->%d z %d->%d\n", where, id, a.visible, b.visible,
                  a.enabled, b.enabled, a.siblingIndex, b.siblingIndex);
      CHECK(!"child visibility, enabled state and z-order unchanged");
    }
  }
  return FailureCount() == failures;
}

}  // namespace harness
