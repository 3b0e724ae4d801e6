#pragma once
// What set-up reads from this system: the proxy settings (the environment
// first, then GNOME's settings through the GSettings reader), desktop.json
// at its user path, and $XDG_DATA_HOME/<identifier> as the per-user data
// folder.
//
// Usage:
//   seams.host = system_shell_host();
//
// Thread: set-up's (the GSettings reader is made per call).

#include <memory>

#include "app/seams/shell_host.hpp"

namespace orlix::app {

std::shared_ptr<ShellHost> system_shell_host();

}  // namespace orlix::app
