#pragma once
// The subclass laid on the installer window while a presentation is live: it
// draws the installer's Cancel (and on the welcome and ready stages its Next)
// in the presentation's style and removes itself when the window dies.
//
// Guarantees: everything else goes on to the installer's own procedure.
// Thread: the installer's UI thread.
// Errors: none.
//
// Usage:
//   SetWindowSubclass(outer, HostSubclassProc, kHostSubclassId,
//                     reinterpret_cast<DWORD_PTR>(p));
//   RemoveWindowSubclass(outer, HostSubclassProc, kHostSubclassId);

#include <windows.h>

#include <commctrl.h>

namespace orlix::installer {

LRESULT CALLBACK HostSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                  DWORD_PTR data);

}  // namespace orlix::installer
