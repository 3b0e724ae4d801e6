#pragma once
// The user's proxy settings from GSettings (GNOME's schema
// org.gnome.system.proxy and its children), read through whatever backend
// GIO chooses (dconf on a desktop, GSETTINGS_BACKEND=memory in tests).
//   - open_gsettings_proxy_reader returns nothing when the schema is not
//     installed (package gsettings-desktop-schemas), so the caller runs
//     without system proxy settings instead of GIO aborting on a missing
//     schema.
//   - Reads give nothing for a missing schema or key or a value of another
//     type; they never abort and never write.
// Thread: one reader per thread; it keeps its GSettings objects.
//
// It implements platform's ProxySettingsReader; core/shell reads through it.
//
// Usage:
//   auto reader = open_gsettings_proxy_reader();
//   const shell::ProxyConfig system = shell::read_system_proxy(reader.get());

#include <memory>

#include "platform/proxy_settings_reader.hpp"

namespace orlix::platform {

std::unique_ptr<ProxySettingsReader> open_gsettings_proxy_reader();

}  // namespace orlix::platform
