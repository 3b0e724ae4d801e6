#include "core/shell/origin.hpp"

#include "core/base/white_space.hpp"
#include "core/url/url.hpp"

namespace orlix::shell {

std::string_view origin_error_name(OriginError error) {
  switch (error) {
    case OriginError::Unparseable: return "Unparseable";
    case OriginError::InsecureScheme: return "InsecureScheme";
    case OriginError::BadHost: return "BadHost";
    case OriginError::NotBareOrigin: return "NotBareOrigin";
  }
  ORLIX_ASSERT(false);
  return {};
}

bool is_loopback_host(std::string_view host) {
  return host == "::1" || host == "[::1]" || host == "localhost" || host == "127.0.0.1";
}

std::expected<std::string, OriginError> normalize_origin(std::string_view text) {
  auto parsed = url::Url::parse(base::trim_white_space(text));
  if (!parsed) return std::unexpected(OriginError::Unparseable);
  const url::Url& u = *parsed;

  // hostname() serialises an IPv6 host in brackets, the form the loopback
  // test and the capability pattern expect.
  const std::string host = u.hostname();
  if (u.host_kind() == url::HostKind::none || host.empty() || host.find('*') != std::string::npos) {
    return std::unexpected(OriginError::BadHost);
  }

  const std::string_view scheme = u.scheme();
  if (scheme != "https" && !(scheme == "http" && is_loopback_host(host))) {
    return std::unexpected(OriginError::InsecureScheme);
  }

  const std::string path = u.pathname();
  if ((!path.empty() && path != "/") || u.query().has_value() || u.fragment().has_value()) {
    return std::unexpected(OriginError::NotBareOrigin);
  }

  // The parser has already dropped a port equal to the scheme's default.
  std::string out(scheme);
  out += "://";
  out += host;
  if (const auto port = u.port_number()) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

std::string unusable_origin_message(std::string_view origin_text, OriginError error) {
  std::string out(origin_text);
  out += " is not a usable origin (";
  out += origin_error_name(error);
  out += "). It is set at build time with ORLIX_DESKTOP_ORIGIN; see README.md for the build settings.";
  return out;
}

}  // namespace orlix::shell
