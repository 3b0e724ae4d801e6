#pragma once
// GDI+ start-up and shutdown for one presentation.
//
// Guarantees: `StartGdiplus` asks for version 1 with no debug callback and
// leaves the background thread and external codecs to GDI+.
// Thread: the installer's UI thread.
// Errors: false when GDI+ does not start (no token is then held).
//
// Usage:
//   if (!StartGdiplus(&p->gdiplusToken)) return fail();
//   ...
//   StopGdiplus(p->gdiplusToken);

#include <windows.h>

namespace orlix::installer {

bool StartGdiplus(ULONG_PTR* token);
void StopGdiplus(ULONG_PTR token);

}  // namespace orlix::installer
