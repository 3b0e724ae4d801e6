#pragma once
// app/bridge owns the STAAD bridge as the program wires it: the Bridge seam
// over core/bridge_tool, its events to the windows and the tray's refresh.
// The bridge token's store is app/token.
//
// The STAAD bridge of the desktop program: the Bridge seam over
// core/bridge_tool's Bridge, which it creates at set-up (Off) and keeps in
// the application's managed state, and the bridge token in the credential
// store (app/token).
//   - Events: "shell://bridge-state" and "shell://send-tools" to every
//     window, "shell://token-state" to every window, "shell://send-report"
//     to the window labelled "settings". Emitting only posts to the UI
//     thread, so a publish never waits for it; the tray is refreshed the
//     same way (ShellWindows::refresh_tray_menu).
//   - The serve process and the one-shot runs start `bridge_program`
//     (default: "staad-bridge" beside the running program, the bare name
//     looked up on PATH when that folder cannot be read), with the proxy of
//     set-up and the local data folder's "comtypes-gen" and
//     "no-config.toml", each in a job of its own kept by `job_host_program`
//     (default: orlix_job_host beside the running program), so nothing they
//     start outlives them or this program.
//   - STAAD.Pro counts as installed when its class key folder exists under
//     the XDG data folders of `env` (supervisor/staad_installed.hpp).
//   - toggle_bridge returns at once: its body runs on a thread of its own.
// Thread: as the seam says; the token calls block on the credential store,
// up to its call limit: never on the UI thread or in a command's task.
//
// Usage:
//   seams.bridge = make_desktop_bridge({.windows = [w = seams.windows] { return w; }, .host = seams.host});

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/seams/seams.hpp"
#include "core/bridge_tool/bridge.hpp"
#include "platform/credential_store.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace orlix::app {

struct DesktopBridgeOptions {
  // The windows seam, asked for each tray refresh: it is built after this
  // seam and holds it, so this side only looks it up.
  std::function<std::shared_ptr<ShellWindows>()> windows;
  std::shared_ptr<ShellHost> host;
  // Default: the system's store (the Secret Service).
  platform::CredentialStore* credentials = nullptr;
  std::optional<std::string> bridge_program = std::nullopt;
  std::optional<std::string> job_host_program = std::nullopt;
  platform::EnvironmentLookup env = platform::process_environment();
  platform::Files* files = &platform::system_files();
  // Clocks, poll period and exchange limits; the client's program version
  // is the application's.
  bridge_tool::BridgeOptions bridge = {};
};

std::shared_ptr<Bridge> make_desktop_bridge(DesktopBridgeOptions options);

// The bridge set-up registered, or null (tests).
std::shared_ptr<bridge_tool::Bridge> registered_bridge(const fw::AppHandle& app);

}  // namespace orlix::app
