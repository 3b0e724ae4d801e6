#pragma once
// URLs parsed and serialised exactly as a browser does (WHATWG URL Standard).
// Security decisions (trusted origin, navigation policy, capability patterns)
// are made on parsed URLs, never on raw text.
//
// Usage:
//   auto u = url::Url::parse("HTTPS://Example.com:443/a/../b?q#f");
//   if (!u) return ...;                       // u.error().message says why
//   u->href();                                // "https://example.com/b?q#f"
//   u->origin().serialize();                  // "https://example.com"
//   auto rel = url::Url::parse("../c", *u);   // resolved against a base
//
// Values are immutable apart from the setters; any thread. Errors are one
// English sentence (no host, bad port, invalid IPv4/IPv6 or domain, relative
// without a base); an address whose text would pass 4 GiB is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace orlix::url {

using base::Result;

enum class HostKind { none, domain, ipv4, ipv6, opaque, empty };

// A tuple origin (scheme, host, port) or an opaque one. Two opaque origins
// never compare equal, not even to themselves' copies: opaque means "unique".
struct Origin {
  bool opaque = true;
  std::string scheme;               // tuple only
  std::string host;                 // serialised host, tuple only
  std::optional<std::uint16_t> port;  // null when the scheme's default
  std::string serialize() const;    // "null" when opaque
  bool same_origin(const Origin& other) const;
};

class Url {
 public:
  static Result<Url> parse(std::string_view input);
  static Result<Url> parse(std::string_view input, const Url& base);
  // Parses base first; a base that fails to parse fails the whole parse.
  static Result<Url> parse(std::string_view input, std::string_view base);

  const std::string& href() const { return href_; }
  std::string serialize(bool exclude_fragment = false) const;

  // Component getters with the URL API's spelling.
  std::string_view scheme() const;  // "https" (no colon)
  std::string protocol() const;     // "https:"
  std::string username() const;
  std::string password() const;
  std::string host() const;         // hostname plus ":port" when a port is set
  std::string hostname() const;     // IPv6 in brackets
  std::string port() const;         // "" when null
  std::optional<std::uint16_t> port_number() const;
  std::string pathname() const;
  std::string search() const;       // "" or "?..."
  std::string hash() const;         // "" or "#..."
  std::optional<std::string> query() const;     // without "?", null when absent
  std::optional<std::string> fragment() const;  // without "#", null when absent

  HostKind host_kind() const;
  bool is_special() const;
  bool has_opaque_path() const;
  bool has_credentials() const;
  Origin origin() const;

  // Setters the product uses; each follows the URL API's setter algorithm
  // (a value the setter cannot use leaves the URL unchanged).
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  Url() = default;
  friend class UrlParser;

  // The record is kept as the serialised text plus component offsets, the
  // way browsers store it, so getters are views and href() costs nothing.
  std::string href_;
  std::uint32_t scheme_end_ = 0;    // index of ':'
  std::uint32_t username_end_ = 0;  // at ':' before a password, '@', or the host
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t port_end_ = 0;      // == host_end_ when no port
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = 0;   // index of '?', or UINT32_MAX when absent
  std::uint32_t fragment_start_ = 0;  // index of '#', or UINT32_MAX when absent
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::none;
  bool has_opaque_path_ = false;
};

// "http", "https", "ws", "wss", "ftp" and "file".
bool is_special_scheme(std::string_view scheme);
// 80, 443 or 21 for the special schemes that have one; null otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// application/x-www-form-urlencoded
struct FormPair {
  std::string name;
  std::string value;
  friend bool operator==(const FormPair&, const FormPair&) = default;
};
std::vector<FormPair> parse_form_urlencoded(std::string_view input);
std::string serialize_form_urlencoded(const std::vector<FormPair>& pairs);

// Percent-decoding of bytes; invalid escapes are kept as they stand.
std::string percent_decode(std::string_view input);

}  // namespace orlix::url
