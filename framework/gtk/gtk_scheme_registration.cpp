// The GTK backend's web context: the local-page, IPC and caller-supplied
// schemes registered with WebKit, each routed to its handler.
#include <webkit2/webkit2.h>

#include <algorithm>

#include "framework/app/app.hpp"
#include "framework/gtk/gobject_ptr.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/ipc_request.hpp"

namespace orlix::fw::gtk {

namespace {

// Tells the one shared request callback which backend method a scheme goes to.
enum class SchemeKind { pages, ipc, custom };

}  // namespace

// What a registered scheme's callback needs. WebKit owns it (freed with the
// registration) and may outlive the backend, hence the weak reference.
struct GtkBackend::SchemeSlot {
  std::weak_ptr<GtkBackend> backend;
  SchemeKind kind;
  // Position in the options' scheme list; read for custom schemes, left at 0 for the other two
  // kinds.
  std::size_t custom_index = 0;
};

// Checks all names before it creates anything, so a refused configuration leaves context_
// untouched. After that come the data manager, the context, its sandbox and the scheme
// registrations, in that order, since each step needs the one before.
Result<void> GtkBackend::init_context() {
  auto reserved = [&](std::string_view name) {
    return name == kLocalPageScheme || name == options_.ipc_scheme || name == "http" ||
           name == "https" || name == "file" || name == "about" || name == "data" || name == "blob";
  };
  // Checked even when the bridge is off, because the name is reserved against custom schemes
  // either way.
  if (options_.ipc_scheme.empty() || options_.ipc_scheme == kLocalPageScheme)
    return base::fail("The IPC scheme must have a name of its own.");
  for (std::size_t i = 0; i < options_.schemes.size(); ++i) {
    const auto& s = options_.schemes[i];
    if (s.name.empty() || reserved(s.name) || !s.handler)
      return base::fail("The scheme \"" + s.name + "\" cannot be registered.");
    // Compares with earlier entries, so each pair is looked at once: entry 2 is checked against 0
    // and 1.
    for (std::size_t j = 0; j < i; ++j)
      if (options_.schemes[j].name == s.name)
        return base::fail("The scheme \"" + s.name + "\" is registered twice.");
  }

  // A data manager of our own is needed just for these two options. A proxy without ephemeral data
  // still gets a persistent manager, with WebKit's default directories.
  if (options_.ephemeral_data || options_.proxy) {
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(options_.ephemeral_data
                                                                   ? webkit_website_data_manager_new_ephemeral()
                                                                   : webkit_website_data_manager_new(nullptr));
    if (options_.proxy) {
      // No host bypasses the proxy, loopback ones included.
      const char* const no_exceptions[] = {nullptr};
      WebKitNetworkProxySettings* proxy =
          webkit_network_proxy_settings_new(options_.proxy->c_str(), no_exceptions);
      webkit_website_data_manager_set_network_proxy_settings(manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                             proxy);
      webkit_network_proxy_settings_free(proxy);
    }
    context_ = webkit_web_context_new_with_website_data_manager(manager.get());
  } else {
    context_ = webkit_web_context_new();
  }
  // WebKit takes this setting only before the context has started a web process, so it directly
  // follows creation.
  if (options_.sandbox) webkit_web_context_set_sandbox_enabled(context_, TRUE);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  auto add = [&](const std::string& name, SchemeKind kind, std::size_t index, bool secure, bool cors) {
    // weak_from_this() yields a usable reference only once a shared_ptr owns the backend. Called
    // earlier, for instance from a constructor, it would be empty and every request would be
    // refused as if the application had ended.
    auto* slot = new SchemeSlot{weak_from_this(), kind, index};
    webkit_web_context_register_uri_scheme(
        context_, name.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer data) {
          auto* slot = static_cast<SchemeSlot*>(data);
          // The locked pointer keeps the backend alive until the handler has returned.
          auto backend = slot->backend.lock();
          if (!backend) {
            finish_ipc_refusal(request, "The application has ended.");
            return;
          }
          switch (slot->kind) {
            case SchemeKind::pages:
              backend->on_page_request(request);
              break;
            case SchemeKind::ipc:
              backend->on_ipc_request(request);
              break;
            case SchemeKind::custom:
              // The scheme is looked up by index at request time, so the list must keep its order
              // and length once registration is done.
              backend->on_custom_request(backend->options().schemes[slot->custom_index], request);
              break;
          }
        },
        slot, +[](gpointer data) { delete static_cast<SchemeSlot*>(data); });
    // Secure makes WebKit treat the scheme like https, so a secure page may load from it;
    // CORS-enabled lets pages of another origin send it cross-origin requests.
    if (secure) webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    if (cors) webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  };
  add(std::string(kLocalPageScheme), SchemeKind::pages, 0, true, true);
  if (options_.ipc_bridge) add(options_.ipc_scheme, SchemeKind::ipc, 0, true, true);
  for (std::size_t i = 0; i < options_.schemes.size(); ++i)
    add(options_.schemes[i].name, SchemeKind::custom, i, options_.schemes[i].secure,
        options_.schemes[i].cors_enabled);

  connect_downloads();
  return {};
}

// Judges by scheme alone and says nothing about whether the address exists. The window uses it to
// tell addresses that will bring a response from those, such as mailto:, that will not.
bool GtkBackend::loads_address(std::string_view url) const {
  const std::string text(url);
  const char* scheme = g_uri_peek_scheme(text.c_str());  // lower-cased, never freed
  // No scheme at all, as in a relative path.
  if (scheme == nullptr) return false;
  const std::string_view name = scheme;
  if (name == "http" || name == "https" || name == "about" || name == "data" || name == "blob" ||
      name == "file" || name == kLocalPageScheme || name == options_.ipc_scheme)
    return true;
  return std::any_of(options_.schemes.begin(), options_.schemes.end(),
                     [&](const CustomScheme& s) { return s.name == name; });
}

}  // namespace orlix::fw::gtk
