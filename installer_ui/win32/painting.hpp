#pragma once
// The hand-drawn surfaces of the presentation: the frame's step header and
// divider, the mark, the feature card and the progress bar.
//
// Guarantees: each painter draws only inside the DC it is given and leaves
// its state as it found it; the card is double-buffered when a memory DC can
// be made. None of them is called in high contrast (the presentation steps
// aside there).
// Thread: the installer's UI thread, from WM_PAINT.
// Errors: none; a painter that cannot draw leaves the background fill.
//
// Usage:
//   PAINTSTRUCT ps; HDC dc = BeginPaint(window, &ps);
//   FillRect(dc, &client, p.backgroundBrush);
//   PaintFrame(p, dc, client);
//   EndPaint(window, &ps);

#include <windows.h>

#include "installer_ui/win32/presentation.hpp"

namespace orlix::installer {

void PaintFrame(const Presentation& p, HDC dc, const RECT& client);
void PaintMark(const Presentation& p, HDC dc, const RECT& client);
void PaintFeatureCard(const Presentation& p, HWND window, HDC dc);
void PaintProgressBar(const Presentation& p, HDC dc, const RECT& client);

}  // namespace orlix::installer
