#pragma once
// Answers to WebKit scheme requests, shared by the backend's scheme handlers.
// Internal to the GTK backend.
//
// Usage:
//   finish_bytes(request, 404, "Not Found", "text/plain", text_bytes("Not found"));
//
// UI thread (WebKit's scheme requests live there).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace orlix::fw::gtk {

void finish_bytes(WebKitURISchemeRequest* request, int status, std::string_view reason,
                  std::string_view mime_type, std::span<const std::uint8_t> body,
                  const std::vector<std::pair<std::string, std::string>>& extra = {});

inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace orlix::fw::gtk
