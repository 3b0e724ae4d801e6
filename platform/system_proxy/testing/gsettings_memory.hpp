#pragma once
// Test helpers that write the desktop's proxy settings into GIO's memory
// backend, so tests above the platform layer can read them back through
// open_gsettings_proxy_reader() without seeing GLib themselves.
//
// The test's process must run with GSETTINGS_BACKEND=memory; the user's real
// settings are then never read or changed.
// Thread: the test's main thread.
//
// Usage:
//   ASSERT_TRUE(gsettings_proxy_schema_installed());
//   set_manual_http_proxy("proxy.corp.example", 3128, {"localhost"});

#include <string>
#include <vector>

namespace orlix::platform::testing {

// False when gsettings-desktop-schemas is missing (scripts/setup installs it).
bool gsettings_proxy_schema_installed();

// Mode "manual", the http proxy's host and port, and the bypass list.
void set_manual_http_proxy(const std::string& host, int port, const std::vector<std::string>& ignore_hosts);

}  // namespace orlix::platform::testing
