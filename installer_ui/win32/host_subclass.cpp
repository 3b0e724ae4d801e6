/*
 * Catches the custom-draw notifications of two host buttons and passes the rest down the subclass
 * chain. The record arrives as the subclass's reference data, so it must outlive the subclass.
 */
#include "installer_ui/win32/host_subclass.hpp"

#include "installer_ui/win32/draw_button.hpp"
#include "installer_ui/win32/presentation.hpp"

namespace orlix::installer {

LRESULT CALLBACK HostSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                  DWORD_PTR data) {
  auto* p = reinterpret_cast<Presentation*>(data);
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // On the install stage hostNext keeps its stock look. The null test stops a notification
    // without a window from matching a button handle that is itself null.
    const bool lifted = header->hwndFrom != nullptr &&
                        (header->hwndFrom == p->hostCancel ||
                         (p->stage != Stage::install && header->hwndFrom == p->hostNext));
    if (header->code == NM_CUSTOMDRAW && !p->highContrast && lifted) {
      return DrawButton(*p, *reinterpret_cast<const NMCUSTOMDRAW*>(lParam)) ? CDRF_SKIPDEFAULT : CDRF_DODEFAULT;
    }
  }
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, HostSubclassProc, kHostSubclassId);
    p->subclassed = false;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace orlix::installer
