#pragma once
// What this build does where a part is not built yet. The shell's own parts
// do the least that set-up needs:
//   - ShellHost: the real proxy reading (environment, then GSettings), the
//     real desktop.json store and $XDG_DATA_HOME/<identifier>;
//   - ShellWindows: `main` opens on the local blank page (1440 x 900, at
//     least 880 x 600, titled "Workspace") and is then sent to
//     "<origin>/workspace"; show brings it forward; no tray; the sign-in
//     page returns to "<origin><path>";
//   - Updates: the status becomes "not configured"; the install exits 0.
//   - LocalFiles: the local-file half is the real one (app/files); the
//     workspace half is inert.
// The subsystems that have no module yet are inert: they register nothing,
// keep the bridge Off and the services disabled, and answer every request
// with a sentence saying the part is missing from this build.
//
// Usage:
//   Seams seams = inert_seams();
//   seams.files = std::make_shared<MyFiles>();
//
// Any thread, as each seam says.

#include "app/seams.hpp"

namespace orlix::app {

inline constexpr std::string_view kMainWindowTitle = "Workspace";
inline constexpr std::string_view kBlankPage = "blank.html";
inline constexpr std::string_view kWorkspacePath = "/workspace";
inline constexpr std::string_view kPartMissing = "This part of Orlix Desktop is not available in this build.";

std::shared_ptr<ShellHost> system_shell_host();
std::shared_ptr<ShellWindows> basic_shell_windows();
std::shared_ptr<Updates> unconfigured_updates();

Seams inert_seams();

}  // namespace orlix::app
