/*
 * Takes the tick from the system's 64-bit millisecond counter, avoiding 32-bit wraparound.
 */
#include "installer_ui/win32/tick_source.hpp"

namespace orlix::installer {

ULONGLONG PresentationTick() { return GetTickCount64(); }

}  // namespace orlix::installer
