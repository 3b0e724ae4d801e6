#pragma once
// Attach and teardown of the presentation: the checks and steps that fill the
// per-attach record, lay the presentation over the installer page and hand
// the installer window back.
//
// Guarantees: a refused attach returns null and leaves the installer window,
// its children, focus and enabled states exactly as they were; a teardown
// with restore gives every snapshot window back its place, visibility,
// z-order and enabled state. Nothing of the record is touched after
// `DestroyPresentation` returns (it frees it).
// Thread: the thread owning the installer window.
// Errors: null from `AttachPresentation` for every refusal.
//
// Usage:
//   HWND frame = AttachPresentation(outer, inner, folder, Stage::install, nullptr);
//   ...
//   SetLivePresentation(nullptr);
//   DestroyPresentation(p, /*restore=*/true);

#include <windows.h>

#include "installer_ui/core/presentation_types.hpp"
#include "installer_ui/win32/presentation.hpp"

namespace orlix::installer {

HWND AttachPresentation(HWND outer, HWND inner, const wchar_t* folder, Stage stage, HWND hostCheckBox);
void DestroyPresentation(Presentation* p, bool restore);

// True for `inner` itself and every window inside it.
bool IsInsideInner(const Presentation& p, HWND window);

// Loads feature-1.bmp .. feature-5.bmp from `folder` into `pictures`.
bool LoadFeatureBitmaps(Presentation& p, const wchar_t* folder);

}  // namespace orlix::installer
