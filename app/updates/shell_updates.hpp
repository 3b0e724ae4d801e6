#pragma once
// app/updates owns updates as the shell offers them: the Updates seam (the
// check, its status line and update card, the install on the way out) over
// the framework's updater. The Linux updater itself is app/updater.
//
// The real Updates seam over the framework's updater (fw::UpdaterSource,
// built afresh from the application's `updater` settings at each check and
// at the install).
//   - A check: an unusable configuration (the shipped empty key) is
//     NotConfigured and builds nothing; a build or feed error is Failed
//     with the error's text; otherwise UpToDate or Available (the offered
//     version). The result is stored, its line goes to the Settings window
//     only ("shell://update-line", a string), and an Available result asks
//     the windows seam for the card. Two checks at once each do all this.
//   - The install (after a quit, with Available stored) asks the feed again:
//       cannot build      -> one stderr line, exit 0
//       nothing newer     -> the card closes, exit 0
//       feed, download, signature or start error
//                         -> the Failed line to Settings, and once it has been
//                            delivered, one stderr line and an error box with
//                            that line; then exit 0. The stored status stays.
//       installer started -> exit 0
//     The stderr line is "Orlix Desktop: the update was not installed — <error>".
// The network, the files and the box run on the blocking pool; what follows
// runs as a task. Nothing runs on the UI thread.
//
// Usage:
//   seams.updates = shell_updates({.windows = seams.windows, .diagnostics = stderr});
//
// Thread: any.

#include <cstdio>
#include <memory>
#include <string_view>

#include "app/seams/shell_windows.hpp"
#include "app/seams/updates.hpp"

namespace orlix::app {

inline constexpr std::string_view kUpdateLineEvent = "shell://update-line";
inline constexpr std::string_view kUpdateNotInstalled =
    "Orlix Desktop: the update was not installed \xE2\x80\x94 ";

struct ShellUpdatesOptions {
  // The card. Held weakly: the windows seam's tray Quit holds this seam.
  std::weak_ptr<ShellWindows> windows;
  std::FILE* diagnostics = stderr;
};

std::shared_ptr<Updates> shell_updates(ShellUpdatesOptions options);

}  // namespace orlix::app
