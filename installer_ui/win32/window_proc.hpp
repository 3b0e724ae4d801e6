#pragma once
// The window procedure shared by the presentation's own windows (frame,
// mark, feature card, progress bar); the role comes from the `RolePair` kept
// in the window's user data.
//
// Guarantees: every role paints its whole client area (no background erase);
// Show details detaches before it clicks the host's button and touches
// nothing of the record afterwards.
// Thread: the installer's UI thread.
// Errors: none.
//
// Usage:
//   WNDCLASSEXW wc{.cbSize = sizeof wc, .lpfnWndProc = PresentationWndProc, ...};
//   CreateWindowExW(..., &p.rolePairs[static_cast<int>(SurfaceRole::frame)]);

#include <windows.h>

namespace orlix::installer {

LRESULT CALLBACK PresentationWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace orlix::installer
