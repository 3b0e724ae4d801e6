#pragma once
// The per-attach record of the installer presentation and the plug-in's
// process-wide state (its module handle and the one live record).
//
// Guarantees: the record is plain data, allocated zero-filled from the
// process heap by `NewPresentation` and released by `FreePresentation`; it
// owns every GDI object in it (pictures, fonts, brush) and the GDI+ start-up,
// while the windows it creates die with its frame. Host windows are borrowed.
// Thread: the installer's UI thread only; nothing here is locked.
// Errors: `NewPresentation` gives null when the heap is exhausted.
//
// Usage:
//   Presentation* p = NewPresentation();
//   if (p == nullptr) return nullptr;
//   p->outer = outer;
//   ...; FreePresentation(p);

#include <windows.h>

#include <cstdint>

#include "installer_ui/core/carousel_state.hpp"
#include "installer_ui/core/fonts.hpp"
#include "installer_ui/core/presentation_types.hpp"

namespace orlix::installer {

inline constexpr UINT kFrameRedraw = WM_APP + kFrameRedrawOffsetFromWmApp;
inline constexpr int kStepCount = 3;

// One window of the installer as it was at attach.
struct SavedChild {
  HWND child;
  HWND parent;
  RECT rectInParent;  // parent's client coordinates at attachDpi
  bool visible;
};

struct Presentation {
  HWND outer;
  HWND inner;
  HWND frame;
  HWND markWindow;
  HWND cardWindow;
  HWND hostCancel;
  HWND hostNext;
  HWND progressSurface;
  HWND hostProgressBar;
  HWND hostStatus;
  HWND hostCheckBox;
  HWND ownCheckBox;
  HWND stepLabels[kStepCount];
  HWND stepCaption;
  HWND pageTitle;
  HWND pageText;
  HWND percentLabel;
  HWND slideTitle;
  HWND slideBody;
  HWND previousButton;
  HWND nextButton;
  HWND pauseButton;
  HWND showDetailsButton;
  HWND dotButtons[kSlideCount];
  RolePair rolePairs[kSurfaceRoleCount];
  SavedChild snapshot[kSnapshotCapacity];
  std::uint32_t snapshotCount;
  bool snapshotFailed;
  bool restorable;
  bool timerRunning;
  bool highContrast;
  bool minimised;
  bool innerWasEnabled;
  bool subclassed;
  Stage stage;
  RECT attachWindowRect;
  RECT placedWindowRect;
  RECT attachClientRect;
  RECT carouselArea;
  HWND focusAtAttach;
  HWND lastFocus;
  POINT lastCursor;
  bool cursorKnown;
  UINT dpi;
  std::int32_t logicalWidth;
  std::int32_t logicalHeight;
  std::int32_t lastPercent;
  UINT attachDpi;
  DWORD ownerThread;
  HBITMAP pictures[kSlideCount];
  HFONT fonts[kFontCount];
  HBRUSH backgroundBrush;
  COLORREF backgroundColor;
  COLORREF textColor;
  COLORREF mutedColor;
  ULONG_PTR gdiplusToken;
  ULONGLONG attachTime;
  ULONGLONG lastSystemCheck;
  ULONGLONG transitionStart;
  CarouselState carousel;
};

// Zero-filled record from the process heap, or null.
Presentation* NewPresentation();
void FreePresentation(Presentation* p);

// The module handle recorded at load, and the live record (null when none).
HINSTANCE PluginModule();
void SetPluginModule(HINSTANCE module);
Presentation* LivePresentation();
void SetLivePresentation(Presentation* p);

HFONT FontOf(const Presentation& p, FontRole role);

}  // namespace orlix::installer
