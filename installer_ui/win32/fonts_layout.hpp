#pragma once
// The presentation's fonts and the placement of its own controls, and the
// text colour of each static.
//
// Guarantees: `CreateFonts` replaces all six fonts or none (the old set stays
// on failure); `LayoutControls` skips controls the stage did not create.
// Thread: the installer's UI thread.
// Errors: false from `CreateFonts` when a font cannot be made.
//
// Usage:
//   if (!CreateFonts(*p, /*relayout=*/false)) return fail();
//   LayoutControls(*p);
//   SetTextColor(dc, StaticTextColorOf(*p, static_window));

#include "installer_ui/core/colors.hpp"
#include "installer_ui/core/layout.hpp"
#include "installer_ui/win32/presentation.hpp"

namespace orlix::installer {

bool CreateFonts(Presentation& p, bool relayout);
void LayoutControls(Presentation& p);

// The record's window for a control of the layout (null when not created).
HWND WindowOf(const Presentation& p, Control control);

ColorSet ColorsOf(const Presentation& p);
COLORREF StaticTextColorOf(const Presentation& p, HWND control);

}  // namespace orlix::installer
