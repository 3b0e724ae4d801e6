#pragma once
// Shared pieces of the harness cases: picture folders (good, one missing, one
// empty), pixel probes, lookups of the presentation's own controls, and the
// case registry.
//
// Guarantees: folders are made under the temporary folder and left there for
// inspection; probes read the window's own pixels.
// Thread: the host's thread.
// Errors: checks record failures; helpers return null or empty values.
//
// Usage:
//   Context& ctx = ...;
//   std::wstring broken = PictureFolderWithout(ctx, 3);
//   COLORREF c = Probe(frame, 100, 512);
//   HWND title = StaticAt(frame, 24, 425);

#include <windows.h>

#include <string>

#include "plugin.hpp"

namespace harness {

struct Context {
  Plugin plugin;
  std::wstring pictures;  // folder with feature-1.bmp .. feature-5.bmp
};

// A copy of the good folder without picture `missing` (1..5), or with it
// replaced by a bitmap of zero width when `empty` is set.
std::wstring PictureFolderWithout(const Context& ctx, int missing, bool empty);

// The colour of a pixel of `window`'s client area, or CLR_INVALID.
COLORREF Probe(HWND window, int x, int y);
// Loose colour match: each channel within `tolerance`.
bool Near(COLORREF c, COLORREF want, int tolerance = 24);
void PrintColor(const char* what, COLORREF c);

// The STATIC child of `frame` whose top-left corner sits at (x, y).
HWND StaticAt(HWND frame, int x, int y);
std::wstring TextOf(HWND window);
HWND FindFrame(HWND outer);

using CaseFn = void (*)(Context&);
struct Case {
  const char* name;
  CaseFn run;
};

void CaseRefusals(Context& ctx);
void CaseAttachDetach(Context& ctx);
void CaseOneLive(Context& ctx);
void CaseShowDetails(Context& ctx);
void CaseCheckBox(Context& ctx);
void CaseHostDestroysFirst(Context& ctx);
void CaseCarouselAndProgress(Context& ctx);
void CaseMovedWindow(Context& ctx);
void CaseAutoAdvanceAndHover(Context& ctx);
void CaseMinimisedAtDetach(Context& ctx);

}  // namespace harness
