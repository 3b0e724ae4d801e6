// Host parsing: the numeric forms, IDNA and the opaque-host rules.
#include "core/url/host.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace orlix::url {
namespace {

// For rows with ok false, kind and text are not compared; kind merely shows which form the input
// resembles.
struct HostCase {
  std::string_view input;
  bool is_opaque;
  bool ok;
  HostKind kind;
  std::string_view text;
};

// Each row goes through parse_host, so the IPv4 and IPv6 parsers and serialisers are tested
// together with the dispatch that selects them. Some literals are split, as in "\xBC" "cher",
// because a hex escape would otherwise swallow the following letters that are hex digits.
TEST(HostParse, Table) {
  // Neighbouring rows mark the borders between rules. "1.2.0x1g" stays a domain because its last
  // label is no number, while "1.0x1g.3" ends in one and must then parse as IPv4, which fails.
  // "0300.0250.0.1" is octal for 192.168.0.1. Among the IPv6 rows, "1:0:0:2:0:0:0:3" compresses
  // the longer second run, and "1:0:0:2:0:0:3:4" the first of two equal runs.
  const HostCase kCases[] = {
      // Domains: the ASCII fast path, escapes, IDNA and its checks.
      {"EXAMPLE.com", false, true, HostKind::domain, "example.com"},
      {"ex%41mple.com", false, true, HostKind::domain, "example.com"},
      {"a..b.", false, true, HostKind::domain, "a..b."},
      {"XN--Bcher-kva.de", false, true, HostKind::domain, "xn--bcher-kva.de"},
      {"B\xC3\xBC" "cher.de", false, true, HostKind::domain, "xn--bcher-kva.de"},
      {"fa\xC3\x9F.de", false, true, HostKind::domain, "xn--fa-hia.de"},  // non-transitional
      {"-lead-and-trail-.com", false, true, HostKind::domain, "-lead-and-trail-.com"},
      {"xn--a.com", false, false, HostKind::domain, ""},          // bad Punycode
      {"a\xE2\x80\x8D" "b.com", false, false, HostKind::domain, ""},  // ZWJ out of context
      {"a%25b", false, false, HostKind::domain, ""},
      {"a%2Fb", false, false, HostKind::domain, ""},
      {"a\x7F" "b", false, false, HostKind::domain, ""},
      {"%00", false, false, HostKind::domain, ""},
      {"\xC2\xAD", false, false, HostKind::domain, ""},  // maps to nothing
      // IPv4 in its numeric forms, also reached through IDNA mapping.
      {"0x7F.1", false, true, HostKind::ipv4, "127.0.0.1"},
      {"0300.0250.0.1", false, true, HostKind::ipv4, "192.168.0.1"},
      {"4294967295", false, true, HostKind::ipv4, "255.255.255.255"},
      {"1.256", false, true, HostKind::ipv4, "1.0.1.0"},
      {"1.2.3.4.", false, true, HostKind::ipv4, "1.2.3.4"},
      {"0x", false, true, HostKind::ipv4, "0.0.0.0"},
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1", false, true, HostKind::ipv4, "127.0.0.1"},
      {"4294967296", false, false, HostKind::ipv4, ""},
      {"256.1", false, false, HostKind::ipv4, ""},
      {"1.2.3.4.5", false, false, HostKind::ipv4, ""},
      {"09.1", false, false, HostKind::ipv4, ""},
      {"1.0x1g.3", false, false, HostKind::ipv4, ""},
      {"1.2.0x1g", false, true, HostKind::domain, "1.2.0x1g"},
      {"99999999999999999999999", false, false, HostKind::ipv4, ""},
      {"1.2.3.a", false, true, HostKind::domain, "1.2.3.a"},  // does not end in a number
      // IPv6.
      {"[0:0:0:0:0:0:0:1]", false, true, HostKind::ipv6, "[::1]"},
      {"[1:0:0:2:0:0:0:3]", false, true, HostKind::ipv6, "[1:0:0:2::3]"},
      {"[1:0:0:2:0:0:3:4]", false, true, HostKind::ipv6, "[1::2:0:0:3:4]"},
      {"[1:2:3:4:5:6:7:0]", false, true, HostKind::ipv6, "[1:2:3:4:5:6:7:0]"},
      {"[::]", false, true, HostKind::ipv6, "[::]"},
      {"[::FFFF:1.2.3.4]", false, true, HostKind::ipv6, "[::ffff:102:304]"},
      {"[::1.2.3.04]", false, false, HostKind::ipv6, ""},
      {"[::1.2.3]", false, false, HostKind::ipv6, ""},
      {"[1:2:3:4:5:6:7:8:9]", false, false, HostKind::ipv6, ""},
      {"[1::2::3]", false, false, HostKind::ipv6, ""},
      {"[:1]", false, false, HostKind::ipv6, ""},
      {"[1:]", false, false, HostKind::ipv6, ""},
      {"[12345::]", false, false, HostKind::ipv6, ""},
      {"[::1", false, false, HostKind::ipv6, ""},
      {"[", false, false, HostKind::ipv6, ""},
      // Opaque hosts keep their case and escapes; only C0 and non-ASCII are encoded.
      {"", true, true, HostKind::empty, ""},
      {"H%41st\xC3\xA9", true, true, HostKind::opaque, "H%41st%C3%A9"},
      {"a b", true, false, HostKind::opaque, ""},
      {"a^b", true, false, HostKind::opaque, ""},
      {"a<b", true, false, HostKind::opaque, ""},
  };
  for (const HostCase& c : kCases) {
    // Adds the input to any failure message inside this iteration, since the checks below do not
    // print it.
    SCOPED_TRACE(std::string(c.input));
    const auto host = parse_host(c.input, c.is_opaque);
    // This has to be an ASSERT: the lines below read the host, which does not exist after a failed
    // parse. A mismatch therefore ends the whole test and later rows do not run; the message shows
    // the unexpected text or error.
    ASSERT_EQ(host.has_value(), c.ok) << (host ? host->text : host.error().message);
    // A row that is expected to fail has no host to look at.
    if (!c.ok) continue;
    EXPECT_EQ(host->kind, c.kind);
    EXPECT_EQ(host->text, c.text);
  }
}

}  // namespace
}  // namespace orlix::url
