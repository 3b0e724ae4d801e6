/*
 * Screens an address byte by byte, then with GLib's URI parser, and hands what passes to GIO; a
 * failure at either stage comes back as an error message.
 */
#include "framework/gtk_plugins/gio_url_launcher.hpp"

#include <gio/gio.h>

#include <string>

namespace orlix::fw::gtk_plugins {

bool launchable_uri(std::string_view uri) {
  for (const char c : uri) {
    const auto byte = static_cast<unsigned char>(c);
    // This also catches an embedded NUL, at which c_str() below would end the text, leaving the
    // rest unchecked.
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  const std::string text(uri);
  return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr) != FALSE;
}

base::Result<void> GioUrlLauncher::launch(std::string_view url) {
  if (!launchable_uri(url)) return base::fail("The address " + std::string(url) + " cannot be opened.");
  const std::string text(url);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error) == FALSE) {
    std::string message = "Opening " + text + " failed";
    if (error != nullptr) {
      message += ": ";
      message += error->message;
      g_error_free(error);
    }
    return base::fail(message + ".");
  }
  return {};
}

}  // namespace orlix::fw::gtk_plugins
