/*
 * Serves the presentation's own windows with one procedure that tells them apart by the role pair
 * attached at creation. Painting is dispatched by role, while timer ticks, button clicks and
 * custom drawing are acted on only in the frame. Clicks go to the carousel, to the host's details
 * button or to the host's check box. Two of these paths send messages to the installer's own page,
 * so its code runs before they return.
 */
#include "installer_ui/win32/window_proc.hpp"

#include <commctrl.h>

#include "installer_ui/core/presentation_types.hpp"
#include "installer_ui/win32/carousel_driver.hpp"
#include "installer_ui/win32/draw_button.hpp"
#include "installer_ui/win32/exports.hpp"
#include "installer_ui/win32/fonts_layout.hpp"
#include "installer_ui/win32/painting.hpp"
#include "installer_ui/win32/presentation.hpp"

namespace orlix::installer {
namespace {

void Paint(Presentation& p, SurfaceRole role, HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  // Without a DC there is no paint session to end, so EndPaint is skipped.
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(window, &client);
  // The card fills its own off-screen buffer; filling the window here as well would flash the
  // background before each copy.
  if (role != SurfaceRole::feature_card) FillRect(dc, &client, p.backgroundBrush);
  switch (role) {
    case SurfaceRole::frame: PaintFrame(p, dc, client); break;
    case SurfaceRole::mark: PaintMark(p, dc, client); break;
    case SurfaceRole::feature_card: PaintFeatureCard(p, window, dc); break;
    case SurfaceRole::progress_bar: PaintProgressBar(p, dc, client); break;
  }
  EndPaint(window, &ps);
}

// Detach first, then press the host's own button, so the installer's page is
// visible and live again when its details appear.
void ShowHostDetails(Presentation& p) {
  // Both handles are fetched before the detach because the record must not be used after it. They
  // are tested again afterwards, since a window may have gone in the meantime.
  HWND inner = p.inner;
  HWND details = GetDlgItem(inner, host_id::kShowDetails);
  OrlixDetach(p.frame);
  if (IsWindow(inner) != FALSE && details != nullptr && IsWindow(details) != FALSE) {
    SendMessageW(inner, WM_COMMAND, MAKEWPARAM(host_id::kShowDetails, BN_CLICKED), reinterpret_cast<LPARAM>(details));
  }
}

// The host page learns of the change as it would from a click on its own box.
void ForwardCheckBox(Presentation& p) {
  if (p.hostCheckBox == nullptr || IsWindow(p.hostCheckBox) == FALSE) return;
  const LRESULT state = SendMessageW(p.ownCheckBox, BM_GETCHECK, 0, 0);
  SendMessageW(p.hostCheckBox, BM_SETCHECK, static_cast<WPARAM>(state), 0);
  // A command message carries only 16 bits of the id, so -1, for example, becomes 65535.
  const int id = GetDlgCtrlID(p.hostCheckBox) & 0xFFFF;
  // BM_SETCHECK changes the mark without sending a click notification, so one is sent by hand.
  SendMessageW(p.inner, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(p.hostCheckBox));
}

}  // namespace

LRESULT CALLBACK PresentationWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The creation parameter is the window's RolePair. Only the pointer is stored, so the pair must
  // live as long as the window does.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* pair = reinterpret_cast<RolePair*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE find no pair yet and get default handling.
  if (pair == nullptr || pair->presentation == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  Presentation& p = *pair->presentation;
  const bool is_frame = pair->role == SurfaceRole::frame;

  switch (message) {
    case WM_ERASEBKGND:
      // Claims the erase as done, because WM_PAINT fills the background itself; erasing twice
      // would flicker.
      return 1;
    case WM_PAINT:
      Paint(p, pair->role, window);
      return 0;
    case WM_TIMER:
      if (is_frame && wParam == kPresentationTimerId) OnPresentationTimer(p);
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, StaticTextColorOf(p, reinterpret_cast<HWND>(lParam)));
      SetBkColor(dc, p.backgroundColor);
      // The control paints its background with this brush but does not take it over; it still
      // belongs to the record.
      return reinterpret_cast<LRESULT>(p.backgroundBrush);
    }
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(p.backgroundBrush);
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (is_frame && !p.highContrast && header->code == NM_CUSTOMDRAW &&
          IsCustomDrawnOwnButton(static_cast<int>(header->idFrom))) {
        // When DrawButton reports false, the button falls back to its standard drawing.
        return DrawButton(p, *reinterpret_cast<const NMCUSTOMDRAW*>(lParam)) ? CDRF_SKIPDEFAULT : CDRF_DODEFAULT;
      }
      break;
    }
    case WM_COMMAND: {
      if (!is_frame || HIWORD(wParam) != BN_CLICKED) break;
      const int id = LOWORD(wParam);
      if (IsCarouselCommand(id)) {
        OnCarouselCommand(p, id);
        return 0;
      }
      if (id == own_id::kShowDetails) {
        // Return at once after this call: the detach inside it ends the presentation, so p must
        // not be touched again.
        ShowHostDetails(p);
        return 0;
      }
      if (id == own_id::kOwnCheckBox) {
        ForwardCheckBox(p);
        return 0;
      }
      break;
    }
    case kFrameRedraw:
      // This only marks the frame and its children as dirty; the painting follows with their next
      // WM_PAINT.
      RedrawWindow(p.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      return 0;
    case WM_DESTROY:
      // The timer belongs to the frame, so the death of another window with this procedure must
      // not stop it.
      if (is_frame) {
        KillTimer(window, kPresentationTimerId);
        p.timerRunning = false;
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace orlix::installer
