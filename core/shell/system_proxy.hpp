#pragma once
// The user's system-wide proxy settings as a ProxyConfig.
//   - On Linux they come from GNOME's settings (schema org.gnome.system.proxy
//     and its children .http and .https) through platform's
//     ProxySettingsReader (platform/proxy_settings_reader.hpp: the interface
//     moved down to the layer that implements it); the GSettings reader
//     lives in platform/system_proxy, tests use a table.
//     Mode "manual" gives a proxy per protocol whose host is not blank and
//     whose port is 1 to 65535; an unset https proxy takes the http one, as
//     the schema describes. Modes "none" and "auto" (a PAC address, which
//     environment variables cannot express) give no servers. ignore-hosts
//     becomes no_proxy in every mode. Credentials and SOCKS are not read.
//   - registry_proxy_config is the same decision for the values a Windows
//     registry keeps (ProxyEnable, ProxyServer, ProxyOverride), for the
//     Windows build of the reader.
//   - Nothing fails: what cannot be read leaves its field absent.
// Thread: whatever the reader allows; the mapping itself is pure.
//
// Usage:
//   std::unique_ptr<platform::ProxySettingsReader> reader = platform::open_gsettings_proxy_reader();
//   const ProxyConfig system = read_system_proxy(reader.get());   // null: all absent
//   const ProxyConfig proxy = merge_proxy_config(read_proxy_env(env), system);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell/proxy_config.hpp"
#include "platform/proxy_settings_reader.hpp"

namespace orlix::shell {

// reader may be null (no settings store on this system): all fields absent.
ProxyConfig read_system_proxy(platform::ProxySettingsReader* reader);

// "http://host:port" for a usable host and port, with an IPv6 host put in
// brackets; nothing otherwise.
std::optional<std::string> proxy_address(std::string_view host, std::int32_t port);

// The registry values: servers only when enable is present and non-zero,
// no_proxy from the override in every case.
ProxyConfig registry_proxy_config(std::optional<std::uint32_t> enable, const std::optional<std::string>& server,
                                  const std::optional<std::string>& override_list);

// A registry string's bytes: little-endian UTF-16 units (an odd last byte
// dropped), up to the first zero unit, unpaired surrogates as U+FFFD.
std::string decode_registry_string(std::string_view bytes);

}  // namespace orlix::shell
