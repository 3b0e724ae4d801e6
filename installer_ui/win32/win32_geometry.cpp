/*
 * Looks up the monitor nearest a window and hands its rectangles back in the core's types.
 */
#include "installer_ui/win32/win32_geometry.hpp"

namespace orlix::installer {

bool NearestWorkArea(HWND window, Rect* work, Rect* monitor) {
  HMONITOR handle = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  if (handle == nullptr) return false;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(handle, &info) == FALSE) return false;
  *work = FromRECT(info.rcWork);
  // Null is accepted when only the work area is wanted.
  if (monitor != nullptr) *monitor = FromRECT(info.rcMonitor);
  return true;
}

}  // namespace orlix::installer
