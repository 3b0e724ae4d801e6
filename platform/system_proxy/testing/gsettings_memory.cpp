/*
 * Writes a manual HTTP proxy setup through GSettings for tests to read back. The schema check
 * should come first, because g_settings_new aborts the process when the schema is missing.
 */
#include "platform/system_proxy/testing/gsettings_memory.hpp"

#include <gio/gio.h>

namespace orlix::platform::testing {

bool gsettings_proxy_schema_installed() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source == nullptr ? nullptr : g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
  if (schema == nullptr) return false;
  g_settings_schema_unref(schema);
  return true;
}

void set_manual_http_proxy(const std::string& host, int port, const std::vector<std::string>& ignore_hosts) {
  GSettings* proxy = g_settings_new("org.gnome.system.proxy");
  GSettings* http = g_settings_new("org.gnome.system.proxy.http");
  std::vector<const gchar*> ignore;
  // These pointers borrow from ignore_hosts. GLib finds the end of the array by the null added
  // below, so an empty list is just that null.
  for (const std::string& entry : ignore_hosts) ignore.push_back(entry.c_str());
  ignore.push_back(nullptr);
  g_settings_set_string(proxy, "mode", "manual");
  g_settings_set_strv(proxy, "ignore-hosts", ignore.data());
  g_settings_set_string(http, "host", host.c_str());
  g_settings_set_int(http, "port", port);
  // The values live in the settings backend, so they outlast these two objects.
  g_object_unref(http);
  g_object_unref(proxy);
}

}  // namespace orlix::platform::testing
