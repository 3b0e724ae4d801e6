// Runs the desktop.json reader on hostile bytes. A refusal is the normal
// outcome; whatever the reader accepts must survive the writer: the written
// text reads back as the same settings, and writing those again gives the
// same text, so a save followed by a start never changes the window or the
// address.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/shell/desktop_settings.hpp"

namespace {

using orlix::shell::DesktopSettings;

void require(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "desktop settings fuzzer: %s\n%.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = orlix::shell::parse_desktop_settings(text);
  if (!settings) return 0;

  const std::string written = orlix::shell::desktop_settings_json(*settings);
  require(!written.empty() && written.front() == '{' && written.back() == '}',
          "written settings are not one object without a final line break", written);
  const auto back = orlix::shell::parse_desktop_settings(written);
  require(back.has_value(), "written settings do not read back", written);
  require(*back == *settings, "written settings read back as other settings", written);
  require(orlix::shell::desktop_settings_json(*back) == written, "writing the same settings twice differs", written);
  return 0;
}
