/*
 * Lays a presentation over an installer window and takes it away again. Attaching first builds
 * everything that can fail while the installer window is still unchanged: a snapshot of its
 * children, pictures, fonts, hidden controls, a timer and a subclass. Only then does it publish
 * the record, resize the window, hide the host's controls and show its own. Destroying serves both
 * a refused attach and a detach, so it relies on the handles and flags in the shared record to
 * know what exists. All of this belongs to the thread that owns the installer window.
 */
#include "installer_ui/win32/attach.hpp"

#include <commctrl.h>

#include "installer_ui/core/dpi.hpp"
#include "installer_ui/core/feature_slides.hpp"
#include "installer_ui/core/host_placement.hpp"
#include "installer_ui/core/mark_strokes.hpp"
#include "installer_ui/core/texts.hpp"
#include "installer_ui/win32/carousel_driver.hpp"
#include "installer_ui/win32/fonts_layout.hpp"
#include "installer_ui/win32/gdiplus_session.hpp"
#include "installer_ui/win32/host_geometry.hpp"
#include "installer_ui/win32/host_subclass.hpp"
#include "installer_ui/win32/system_settings_win32.hpp"
#include "installer_ui/win32/tick_source.hpp"
#include "installer_ui/win32/window_proc.hpp"

namespace orlix::installer {
namespace {

// EnumChildWindows also visits nested children, so the snapshot covers the whole tree. A full
// table or an unreadable rectangle sets the failure flag and ends the enumeration, and the attach
// is then refused instead of working from a partial snapshot.
BOOL CALLBACK SnapshotChildProc(HWND window, LPARAM data) {
  auto* p = reinterpret_cast<Presentation*>(data);
  if (p->snapshotCount >= kSnapshotCapacity) {
    p->snapshotFailed = true;
    return FALSE;
  }
  SavedChild entry{};
  entry.child = window;
  entry.parent = GetParent(window);
  RECT rect{};
  if (GetWindowRect(window, &rect) == FALSE) {
    p->snapshotFailed = true;
    return FALSE;
  }
  // Stored relative to the parent, so the position still holds after the user moves the installer
  // window.
  MapWindowPoints(nullptr, entry.parent, reinterpret_cast<POINT*>(&rect), 2);
  entry.rectInParent = rect;
  // Reads the window's own style bit. IsWindowVisible would also say no when only a parent is
  // hidden.
  entry.visible = (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
  p->snapshot[p->snapshotCount++] = entry;
  return TRUE;
}

// Registration fails if the class already exists for this module, which is why every teardown
// unregisters it.
bool RegisterPresentationClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PresentationWndProc;
  wc.hInstance = PluginModule();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClassName;
  return RegisterClassExW(&wc) != 0;
}

HWND CreateSurface(Presentation& p, SurfaceRole role, const wchar_t* text, DWORD style, DWORD ex_style,
                   HWND parent) {
  // The pair goes to the window as its creation parameter. It lies inside the record, so the
  // record must outlive the window and the pairs must be filled in beforehand. The zero size is
  // temporary; LayoutControls comes later.
  RolePair* pair = &p.rolePairs[static_cast<int>(role)];
  return CreateWindowExW(ex_style, kWindowClassName, text, style, 0, 0, 0, 0, parent, nullptr, PluginModule(),
                         pair);
}

// SS_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
HWND CreateStatic(const Presentation& p, const wchar_t* text, DWORD extra = 0) {
  return CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX | extra, 0, 0, 0, 0, p.frame,
                         nullptr, PluginModule(), nullptr);
}

HWND CreateButton(const Presentation& p, const wchar_t* text, int id, DWORD extra = 0) {
  // For a child window the menu argument carries the control id.
  return CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | extra, 0, 0, 0, 0, p.frame,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), PluginModule(), nullptr);
}

// The install stage's own controls; false when a required one is missing.
bool CreateInstallControls(Presentation& p, const StageTexts& texts) {
  p.pageTitle = CreateStatic(p, texts.pageTitle);
  p.pageText = CreateStatic(p, texts.pageText, SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS);
  p.percentLabel = CreateStatic(p, L"", SS_RIGHT);
  p.progressSurface = CreateSurface(p, SurfaceRole::progress_bar, text::kProgressTitle, WS_CHILD | WS_VISIBLE, 0,
                                    p.frame);
  p.previousButton = CreateButton(p, text::kPrevious, own_id::kPrevious);
  for (int i = 0; i < kSlideCount; ++i) {
    // WS_GROUP on the first dot opens the radio group, and the same style on the Next button after
    // the last dot closes it. Without both, arrow keys and automatic unchecking could reach beyond
    // the dots.
    const DWORD extra = BS_AUTORADIOBUTTON | BS_PUSHLIKE | (i == 0 ? WS_GROUP : 0);
    p.dotButtons[i] = CreateButton(p, SlideDigit(i), own_id::kFirstSlide + i, extra);
    if (p.dotButtons[i] == nullptr) return false;
  }
  p.nextButton = CreateButton(p, text::kNext, own_id::kNext, WS_GROUP);
  p.pauseButton = CreateButton(p, text::kPause, own_id::kPause);
  p.showDetailsButton = CreateButton(p, text::kShowDetails, own_id::kShowDetails);
  return p.progressSurface != nullptr && p.percentLabel != nullptr && p.previousButton != nullptr &&
         p.nextButton != nullptr && p.pauseButton != nullptr && p.showDetailsButton != nullptr;
}

bool CreateControls(Presentation& p) {
  // Created without WS_VISIBLE, so the user sees nothing while later steps may still fail.
  // WS_EX_CONTROLPARENT lets Tab reach the controls inside the frame.
  p.frame = CreateSurface(p, SurfaceRole::frame, text::kFrameTitle, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                          WS_EX_CONTROLPARENT, p.outer);
  if (p.frame == nullptr) return false;
  p.markWindow = CreateSurface(p, SurfaceRole::mark, text::kMarkTitle, WS_CHILD | WS_VISIBLE, 0, p.frame);
  p.cardWindow = CreateSurface(p, SurfaceRole::feature_card, text::kCardTitle, WS_CHILD | WS_VISIBLE, 0, p.frame);
  const StageTexts& texts = TextsForStage(p.stage);
  for (int i = 0; i < kStepCount; ++i) {
    p.stepLabels[i] = CreateStatic(p, text::kStepLabels[i]);
    if (p.stepLabels[i] == nullptr) return false;
  }
  p.stepCaption = CreateStatic(p, texts.stepCaption);
  if (p.stepCaption == nullptr) return false;
  p.slideTitle = CreateStatic(p, L"");
  p.slideBody = CreateStatic(p, L"");
  switch (p.stage) {
    case Stage::install:
      if (!CreateInstallControls(p, texts)) return false;
      break;
    case Stage::welcome:
      p.pageTitle = CreateStatic(p, texts.pageTitle);
      p.pageText = CreateStatic(p, texts.pageText);
      break;
    case Stage::ready:
      // Slides count from 0, so the ready page opens on the second one. This has to be set before
      // Prepare calls ShowSlide.
      p.carousel.index = 1;
      p.pageTitle = CreateStatic(p, texts.pageTitle);
      p.pageText = CreateStatic(p, texts.pageText);
      if (p.hostCheckBox != nullptr) {
        p.ownCheckBox = CreateButton(p, text::kCreateShortcut, own_id::kOwnCheckBox, BS_AUTOCHECKBOX);
        if (p.ownCheckBox == nullptr) return false;
        // The presentation's box starts in the state the host's box has now, so both agree before
        // the first click.
        const LRESULT state = SendMessageW(p.hostCheckBox, BM_GETCHECK, 0, 0);
        SendMessageW(p.ownCheckBox, BM_SETCHECK, static_cast<WPARAM>(state), 0);
      }
      break;
  }
  return p.markWindow != nullptr && p.cardWindow != nullptr && p.pageTitle != nullptr && p.pageText != nullptr &&
         p.slideTitle != nullptr && p.slideBody != nullptr;
}

// Raises a host button above the frame, its sibling, without activating it or moving the focus.
void ShowOnTop(HWND window) {
  ShowWindow(window, SW_SHOWNA);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Everything from the record's allocation up to the point where the installer
// window starts to change; false means refuse with nothing to restore.
bool Prepare(Presentation& p, const wchar_t* folder) {
  RECT window_rect{};
  RECT client_rect{};
  if (GetWindowRect(p.outer, &window_rect) == FALSE || GetClientRect(p.outer, &client_rect) == FALSE) {
    return false;
  }
  p.attachWindowRect = window_rect;
  p.attachClientRect = client_rect;
  // Taken before the presentation creates any window, so it holds the host's children only.
  EnumChildWindows(p.outer, SnapshotChildProc, reinterpret_cast<LPARAM>(&p));
  if (p.snapshotFailed) return false;
  // The install page cannot do without the host's progress bar, and the other pages need both Next
  // and Cancel.
  if (p.stage == Stage::install ? p.hostProgressBar == nullptr
                                : (p.hostNext == nullptr || p.hostCancel == nullptr)) {
    return false;
  }
  if (!PickWindowSize(p)) return false;
  // High contrast is a reason to refuse, which leaves the user with the plain installer.
  if (!ReadSystemSettings(p, p.attachTime) || p.highContrast) return false;
  if (!MarkTableValid()) return false;
  if (!StartGdiplus(&p.gdiplusToken)) return false;
  if (!LoadFeatureBitmaps(p, folder)) return false;
  // Has to precede CreateControls, since the frame and the other surfaces are windows of this
  // class.
  if (!RegisterPresentationClass()) return false;
  if (!CreateFonts(p, /*relayout=*/false)) return false;
  for (int i = 0; i < kSurfaceRoleCount; ++i) p.rolePairs[i] = {&p, static_cast<SurfaceRole>(i)};
  if (!CreateControls(p)) return false;
  ShowSlide(p, /*animate=*/p.stage == Stage::install);
  if (p.stage == Stage::install) MirrorHostProgress(p);
  const UINT period = p.stage == Stage::install ? kInstallTimerMs : kStageTimerMs;
  if (SetTimer(p.frame, kPresentationTimerId, period, nullptr) == 0) return false;
  // Set only after the timer exists, like the subclass flag below, so that teardown undoes only
  // what was done.
  p.timerRunning = true;
  // Comes last, so the host's messages start passing through HostSubclassProc only when the record
  // is fully built.
  if (SetWindowSubclass(p.outer, HostSubclassProc, kHostSubclassId, reinterpret_cast<DWORD_PTR>(&p)) == FALSE) {
    return false;
  }
  p.subclassed = true;
  return true;
}

}  // namespace

// The inner window itself counts as inside; a null handle does not.
bool IsInsideInner(const Presentation& p, HWND window) {
  return window != nullptr && (window == p.inner || IsChild(p.inner, window) != FALSE);
}

bool LoadFeatureBitmaps(Presentation& p, const wchar_t* folder) {
  if (folder == nullptr || folder[0] == L'\0') return false;
  for (int i = 0; i < kSlideCount; ++i) {
    const auto path = PicturePath(folder, kFeatureSlides[i].pictureName);
    if (!path) return false;
    HANDLE image = LoadImageW(nullptr, path->c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (image == nullptr) return false;
    // Stored before its size is checked, so DestroyPresentation deletes it even when the check
    // below refuses the picture.
    p.pictures[i] = static_cast<HBITMAP>(image);
    BITMAP info{};
    if (GetObjectW(image, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) return false;
  }
  return true;
}

// Returns null for every refusal: a presentation is already live, the handles are not a parent and
// its descendant, or the caller is on another thread. The thread matters because SetWindowSubclass
// cannot subclass a window across threads.
HWND AttachPresentation(HWND outer, HWND inner, const wchar_t* folder, Stage stage, HWND hostCheckBox) {
  if (LivePresentation() != nullptr) return nullptr;
  if (IsWindow(outer) == FALSE || IsWindow(inner) == FALSE || IsChild(outer, inner) == FALSE) return nullptr;
  if (GetWindowThreadProcessId(outer, nullptr) != GetCurrentThreadId()) return nullptr;

  Presentation* p = NewPresentation();
  if (p == nullptr) return nullptr;
  p->stage = Stage::install;
  p->dpi = kLogicalDpi;
  p->attachDpi = kLogicalDpi;
  p->logicalWidth = kCandidateSizes[0].width;
  p->logicalHeight = kCandidateSizes[0].height;
  p->lastPercent = -2;

  p->ownerThread = GetCurrentThreadId();
  p->outer = outer;
  p->inner = inner;
  p->stage = stage;
  p->hostCheckBox = hostCheckBox;
  // Remembered now because the inner window is disabled further down.
  p->innerWasEnabled = IsWindowEnabled(inner) != FALSE;
  p->hostCancel = GetDlgItem(outer, host_id::kCancel);
  p->hostNext = GetDlgItem(outer, host_id::kNext);
  if (stage == Stage::install) {
    p->hostProgressBar = GetDlgItem(inner, host_id::kProgressBar);
    p->hostStatus = GetDlgItem(inner, host_id::kStatus);
  }
  p->focusAtAttach = GetFocus();
  const UINT dpi = GetDpiForWindow(outer);
  // GetDpiForWindow gives 0 on failure, which would be useless as a scale.
  p->dpi = dpi == 0 ? kLogicalDpi : dpi;
  p->attachDpi = p->dpi;
  p->attachTime = PresentationTick();

  if (!Prepare(*p, folder)) {
    // Nothing of the host has been moved or hidden yet, so only the presentation's own resources
    // are released.
    DestroyPresentation(p, /*restore=*/false);
    return nullptr;
  }

  // From here on nothing fails.
  SetLivePresentation(p);
  p->restorable = true;
  PlaceHostWindow(*p, /*initial=*/true);
  // Keeps mouse and keyboard input away from the covered page.
  EnableWindow(inner, FALSE);
  LayoutControls(*p);

  for (std::uint32_t i = 0; i < p->snapshotCount; ++i) {
    HWND child = p->snapshot[i].child;
    // The inner window and its contents are skipped, so they keep their visible state and are only
    // disabled. The IsWindow test covers children destroyed since the snapshot.
    if (IsWindow(child) != FALSE && !IsInsideInner(*p, child)) ShowWindow(child, SW_HIDE);
  }
  ShowWindow(p->frame, SW_SHOW);
  const bool lift_next = p->stage != Stage::install;
  for (std::uint32_t i = 0; i < p->snapshotCount; ++i) {
    const SavedChild& saved = p->snapshot[i];
    // Cancel is lifted on every page, Next on all but the install page. A button the host itself
    // had hidden stays hidden.
    const bool lifted = saved.child == p->hostCancel || (lift_next && saved.child == p->hostNext);
    if (lifted && saved.visible && IsWindow(saved.child) != FALSE) ShowOnTop(saved.child);
  }
  SetFocus(p->stage == Stage::install ? p->frame : p->hostNext);
  // Reads the tick afresh, so the time spent on setting up does not shorten the first slide.
  if (p->stage == Stage::install) RestartCountdown(p->carousel, PresentationTick());
  PostMessageW(p->frame, kFrameRedraw, 0, 0);
  return p->frame;
}

void DestroyPresentation(Presentation* p, bool restore) {
  // Asked before the frame goes, because destroying a focused window takes the focus away.
  HWND focus = GetFocus();
  const bool focus_was_inside =
      focus != nullptr && p->outer != nullptr && (focus == p->outer || IsChild(p->outer, focus) != FALSE);
  if (p->subclassed) {
    // Removed first, so the teardown's own changes to the installer window do not pass through
    // HostSubclassProc.
    RemoveWindowSubclass(p->outer, HostSubclassProc, kHostSubclassId);
    p->subclassed = false;
  }
  // If the host destroyed its window first, the frame went with it and the stored handle is stale.
  const bool frame_exists = p->frame != nullptr && IsWindow(p->frame) != FALSE;
  if (p->timerRunning && frame_exists) KillTimer(p->frame, kPresentationTimerId);
  if (frame_exists) DestroyWindow(p->frame);
  if (restore && p->restorable && IsWindow(p->outer) != FALSE) RestoreHostWindow(*p, focus_was_inside);

  // The pictures, fonts and brush are released after the windows that may still be using them.
  for (HBITMAP& picture : p->pictures) {
    if (picture != nullptr) DeleteObject(picture);
  }
  for (HFONT& font : p->fonts) {
    if (font != nullptr) DeleteObject(font);
  }
  if (p->backgroundBrush != nullptr) DeleteObject(p->backgroundBrush);
  if (p->gdiplusToken != 0) StopGdiplus(p->gdiplusToken);
  // Works only once no window of the class is left, so it must follow the frame's destruction. It
  // frees the name for the next attach.
  UnregisterClassW(kWindowClassName, PluginModule());
  FreePresentation(p);
}

}  // namespace orlix::installer
