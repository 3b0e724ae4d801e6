/*
 * Starts and stops GDI+ around a token that the caller keeps from one call to the other.
 */
#include "installer_ui/win32/gdiplus_session.hpp"

#include "installer_ui/win32/gdiplus_include.hpp"

namespace orlix::installer {

bool StartGdiplus(ULONG_PTR* token) {
  Gdiplus::GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = nullptr;
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  ULONG_PTR started = 0;
  // The caller's token is written only after success.
  if (Gdiplus::GdiplusStartup(&started, &input, nullptr) != Gdiplus::Ok) return false;
  *token = started;
  return true;
}

void StopGdiplus(ULONG_PTR token) { Gdiplus::GdiplusShutdown(token); }

}  // namespace orlix::installer
