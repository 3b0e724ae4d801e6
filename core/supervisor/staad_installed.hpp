#pragma once
// Whether STAAD.Pro is installed: its class key "StaadPro.OpenSTAAD\CLSID"
// is registered (platform/class_key.hpp: on Linux the folder
// <application id>/classes/StaadPro.OpenSTAAD/CLSID under the XDG data
// folders). Only "not found" everywhere means not installed.
// Thread: any.
//
// Usage:
//   if (!staad_installed("com.orlix.desktop", process_environment(), system_files())) return;

#include <span>
#include <string_view>

#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace orlix::supervisor {

std::span<const std::string_view> staad_class_key();

bool staad_installed(std::string_view application_id, const platform::EnvironmentLookup& env,
                     platform::Files& files);

}  // namespace orlix::supervisor
