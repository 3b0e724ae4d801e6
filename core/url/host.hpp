#pragma once
// The host parser and serialiser of the URL grammar: domains (through
// UTS #46 unless plain ASCII), IPv4 in all its numeric forms, IPv6 with
// compression and an embedded IPv4 tail, and opaque hosts of non-special
// schemes. Hosts are kept in their serialised form.
//
// Usage:
//   auto h = parse_host("0x7F.1", /*is_opaque=*/false);
//   h->kind;   // HostKind::ipv4
//   h->text;   // "127.0.0.1"
//
// Pure functions; any thread. Errors: one sentence naming what is wrong.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/url/url.hpp"

namespace orlix::url {

struct Host {
  HostKind kind = HostKind::domain;
  std::string text;  // serialised: IPv6 in brackets
};

// input is the raw host text from an address (UTF-8, may hold escapes);
// it must not be empty unless is_opaque.
base::Result<Host> parse_host(std::string_view input, bool is_opaque);

// Exposed for tests and for callers that classify hosts.
base::Result<std::uint32_t> parse_ipv4(std::string_view input);
base::Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);  // no brackets

}  // namespace orlix::url
