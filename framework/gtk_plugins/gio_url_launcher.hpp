#pragma once
// Opens an address in the desktop's default handler for its scheme (the
// browser for http and https) through g_app_info_launch_default_for_uri:
// the handler program is started directly with the address as one argument,
// never through a shell, so nothing in the address is interpreted.
//
// Guarantees: only an absolute URI (RFC 3986, with a scheme) and no control
// characters reaches GIO; anything else is refused before a program starts.
// Which addresses may be opened at all is the Opener's scope check, before
// this.
// Thread: any. Errors: the refusal, or GIO's failure (no handler, ...).
//
// Usage:
//   builder.plugin(std::make_unique<OpenerPlugin>(std::make_shared<GioUrlLauncher>()));
//   ORLIX_TRY_VOID(GioUrlLauncher().launch("https://example.com/download"));

#include <string_view>

#include "framework/plugins/opener.hpp"

namespace orlix::fw::gtk_plugins {

// Whether the text is an absolute URI this launcher would hand to GIO.
bool launchable_uri(std::string_view uri);

class GioUrlLauncher final : public UrlLauncher {
 public:
  base::Result<void> launch(std::string_view url) override;
};

}  // namespace orlix::fw::gtk_plugins
