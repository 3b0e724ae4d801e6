#pragma once
// The small error message box of the entry point and the tool launcher:
// caption "Orlix Desktop", error icon, OK only, no owner window; the answer
// is ignored. NUL characters are removed first so no part of the message is
// cut off. Without a dialog service, or when the box cannot be shown, the
// message goes to the diagnostics stream as one line instead
// ("Orlix Desktop: <message>").
//
// Usage:
//   show_error_box(dialogs.get(), "Four Orlix tools are already open. ...", stderr);
//
// Thread: any thread but the UI thread (the dialog blocks until answered).

#include <cstdio>
#include <string_view>

#include "framework/plugins/dialog.hpp"

namespace orlix::app {

inline constexpr std::string_view kErrorBoxCaption = "Orlix Desktop";

void show_error_box(fw::Dialogs* dialogs, std::string_view message, std::FILE* diagnostics);

}  // namespace orlix::app
