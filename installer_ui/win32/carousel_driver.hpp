#pragma once
// Drives the carousel from the frame's buttons and timer: slide changes, the
// timer tick (progress mirror, settings and DPI checks, hover and focus
// holds, automatic advance, transition end) and the progress mirror.
//
// Guarantees: the tick allocates nothing and touches windows only on change;
// a tick that detaches (DPI re-layout failed, settings unreadable, high
// contrast) touches nothing of the record afterwards.
// Thread: the installer's UI thread, from the host's message loop.
// Errors: none; failures end in a detach with restore.
//
// Usage:
//   case WM_TIMER: OnPresentationTimer(p); return 0;
//   case WM_COMMAND: if (IsCarouselCommand(id)) OnCarouselCommand(p, id);
//   ShowSlide(p, /*animate=*/true);

#include <windows.h>

#include "installer_ui/win32/presentation.hpp"

namespace orlix::installer {

void ShowSlide(Presentation& p, bool animate);
void OnPresentationTimer(Presentation& p);
bool IsPointerOverCarousel(const Presentation& p, POINT point);
void MirrorHostProgress(Presentation& p);
void OnCarouselCommand(Presentation& p, int id);

}  // namespace orlix::installer
