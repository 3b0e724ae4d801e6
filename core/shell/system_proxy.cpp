/*
 * Builds a ProxyConfig from a settings reader or from registry values passed in. Both routes take
 * the bypass list apart from the servers, so it survives when the proxy is off. The reader route
 * forms each address with proxy_address; the registry route hands its single server text to
 * parse_proxy_server.
 */
#include "core/shell/system_proxy.hpp"

#include "core/base/utf16.hpp"
#include "core/base/white_space.hpp"

namespace orlix::shell {

std::optional<std::string> proxy_address(std::string_view host, std::int32_t port) {
  host = base::trim_white_space(host);
  if (host.empty() || port < 1 || port > 65535) return std::nullopt;
  std::string address;
  const bool bare_ipv6 = host.find(':') != std::string_view::npos && host.find("://") == std::string_view::npos &&
                         !host.starts_with('[');
  if (bare_ipv6) {
    address = "[" + std::string(host) + "]";
  } else {
    address = std::string(host);
  }
  address += ':';
  address += std::to_string(port);
  return add_http_scheme(address);
}

ProxyConfig read_system_proxy(platform::ProxySettingsReader* reader) {
  ProxyConfig out;
  if (reader == nullptr) return out;

  // Must come before the mode check, whose early return would lose the list.
  if (const auto hosts = reader->get_strings(platform::kProxySchema, "ignore-hosts")) out.no_proxy = join_proxy_bypass(*hosts);

  // A missing mode also differs from "manual" and so gives no servers.
  if (reader->get_string(platform::kProxySchema, "mode") != "manual") return out;
  const auto server = [reader](std::string_view schema) -> std::optional<std::string> {
    const auto host = reader->get_string(schema, "host");
    const auto port = reader->get_int(schema, "port");
    if (!host || !port) return std::nullopt;
    return proxy_address(*host, *port);
  };
  out.http = server(platform::kHttpProxySchema);
  out.https = server(platform::kHttpsProxySchema);
  // One way only: an https proxy alone leaves http absent.
  if (!out.https) out.https = out.http;
  return out;
}

ProxyConfig registry_proxy_config(std::optional<std::uint32_t> enable, const std::optional<std::string>& server,
                                  const std::optional<std::string>& override_list) {
  ProxyConfig out;
  if (enable && *enable != 0 && server) {
    const ProxyConfig servers = parse_proxy_server(*server);
    out.https = servers.https;
    out.http = servers.http;
  }
  if (override_list) out.no_proxy = parse_proxy_bypass(*override_list);
  return out;
}

std::string decode_registry_string(std::string_view bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The unsigned casts prevent sign extension where char is signed: E9 00 must give 00E9, not
    // FFE9.
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return base::utf16_to_utf8(units);
}

}  // namespace orlix::shell
