/*
 * Checks the proxy mappings without a real settings store, using a reader backed by tables. Each
 * mode case starts from fresh GNOME defaults, applies its one change and compares the whole
 * ProxyConfig, so a row states only what differs from the defaults. The other tests call the pure
 * functions directly with literal values.
 */
#include "core/shell/system_proxy.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace orlix::shell {
namespace {

// A settings store made of tables; a key that is not in them is missing.
class FakeProxySettings final : public platform::ProxySettingsReader {
 public:
  using Key = std::pair<std::string, std::string>;
  // Keyed by schema and key together, since "host" and "port" exist under both the http and the
  // https schema. With one map per value type, a key stored as one type is missing for the other
  // getters.
  std::map<Key, std::string> strings;
  std::map<Key, std::int32_t> ints;
  std::map<Key, std::vector<std::string>> lists;

  std::optional<std::string> get_string(std::string_view schema, std::string_view key) override {
    return find(strings, schema, key);
  }
  std::optional<std::int32_t> get_int(std::string_view schema, std::string_view key) override {
    return find(ints, schema, key);
  }
  std::optional<std::vector<std::string>> get_strings(std::string_view schema, std::string_view key) override {
    return find(lists, schema, key);
  }

 private:
  template <class T>
  static std::optional<T> find(const std::map<Key, T>& table, std::string_view schema, std::string_view key) {
    // The map compares whole Key objects, so the views are first copied into one.
    const auto it = table.find(Key(schema, key));
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
};

// As std::string, the schema names let a braced {kProxy, "mode"} form a Key directly.
const std::string kProxy(platform::kProxySchema);
const std::string kHttp(platform::kHttpProxySchema);
const std::string kHttps(platform::kHttpsProxySchema);

// GNOME's defaults: mode none, the http port 8080 and the https port 0.
FakeProxySettings gnome_defaults() {
  FakeProxySettings s;
  s.strings[{kProxy, "mode"}] = "none";
  s.lists[{kProxy, "ignore-hosts"}] = {"localhost", "127.0.0.0/8", "::1"};
  s.strings[{kHttp, "host"}] = "";
  // The blank host alone rules out an http proxy here, so a row that switches to manual and sets
  // only the host gets port 8080.
  s.ints[{kHttp, "port"}] = 8080;
  s.strings[{kHttps, "host"}] = "";
  // Out of range, so an https host set without a port still gives no https address.
  s.ints[{kHttps, "port"}] = 0;
  return s;
}

// The order is https, http, no_proxy. All three have the same type, so swapped arguments would
// still compile.
ProxyConfig config(std::optional<std::string> https, std::optional<std::string> http,
                   std::optional<std::string> no_proxy) {
  return ProxyConfig{.https = std::move(https), .http = std::move(http), .no_proxy = std::move(no_proxy)};
}

TEST(ReadSystemProxy, MapsEachGnomeMode) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything and work only on the
    // settings passed in.
    void (*change)(FakeProxySettings&);
    ProxyConfig want;
  };
  const std::string defaults_bypass = "localhost,127.0.0.0/8,::1";
  const Case cases[] = {
      {"defaults: no servers, the bypass list still read", [](FakeProxySettings&) {},
       config(std::nullopt, std::nullopt, defaults_bypass)},
      {"none keeps configured hosts unused",
       [](FakeProxySettings& s) { s.strings[{kHttp, "host"}] = "proxy.corp"; },
       config(std::nullopt, std::nullopt, defaults_bypass)},
      {"auto (a PAC address) gives no servers",
       [](FakeProxySettings& s) {
         s.strings[{kProxy, "mode"}] = "auto";
         // read_system_proxy does not ask for this key; the row shows that a PAC address does not
         // turn into a server.
         s.strings[{kProxy, "autoconfig-url"}] = "http://wpad/wpad.dat";
         s.strings[{kHttp, "host"}] = "proxy.corp";
       },
       config(std::nullopt, std::nullopt, defaults_bypass)},
      {"manual with http only: https uses it too",
       [](FakeProxySettings& s) {
         // The https host is still blank, so its address is absent and the http one is copied.
         s.strings[{kProxy, "mode"}] = "manual";
         s.strings[{kHttp, "host"}] = "proxy.corp";
       },
       config("http://proxy.corp:8080", "http://proxy.corp:8080", defaults_bypass)},
      {"manual with both",
       [](FakeProxySettings& s) {
         s.strings[{kProxy, "mode"}] = "manual";
         // The spaces around the host are trimmed before the address is formed.
         s.strings[{kHttp, "host"}] = " h.corp ";
         s.ints[{kHttp, "port"}] = 3128;
         s.strings[{kHttps, "host"}] = "s.corp";
         s.ints[{kHttps, "port"}] = 3129;
         s.lists[{kProxy, "ignore-hosts"}] = {" *.corp ", "", "<local>", "10.0.0.0/8"};
       },
       config("http://s.corp:3129", "http://h.corp:3128", "*.corp,10.0.0.0/8")},
      {"manual with an https host but port 0 falls back to http",
       [](FakeProxySettings& s) {
         s.strings[{kProxy, "mode"}] = "manual";
         s.strings[{kHttp, "host"}] = "h.corp";
         // The https port is still 0 from the defaults, so this host is not used.
         s.strings[{kHttps, "host"}] = "s.corp";
       },
       config("http://h.corp:8080", "http://h.corp:8080", defaults_bypass)},
      {"manual with http port 0 is no http proxy",
       [](FakeProxySettings& s) {
         s.strings[{kProxy, "mode"}] = "manual";
         s.strings[{kHttp, "host"}] = "h.corp";
         // The https fallback then copies an absent http value, so both stay absent.
         s.ints[{kHttp, "port"}] = 0;
       },
       config(std::nullopt, std::nullopt, defaults_bypass)},
      {"manual with a scheme and an IPv6 host",
       [](FakeProxySettings& s) {
         s.strings[{kProxy, "mode"}] = "manual";
         // The scheme is kept and not doubled, and its colon does not make the host count as IPv6.
         s.strings[{kHttp, "host"}] = "http://h.corp";
         s.strings[{kHttps, "host"}] = "fd00::5";
         s.ints[{kHttps, "port"}] = 8443;
       },
       config("http://[fd00::5]:8443", "http://h.corp:8080", defaults_bypass)},
      {"empty bypass list gives no no_proxy",
       [](FakeProxySettings& s) { s.lists[{kProxy, "ignore-hosts"}] = {}; },
       config(std::nullopt, std::nullopt, std::nullopt)},
      {"missing keys leave fields absent",
       [](FakeProxySettings& s) {
         // Drops the defaults too: the host now has no port, which gives no server, and there is
         // no bypass list to read.
         s = FakeProxySettings{};
         s.strings[{kProxy, "mode"}] = "manual";
         s.strings[{kHttp, "host"}] = "h.corp";
       },
       config(std::nullopt, std::nullopt, std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so one row's change cannot leak into the next.
    FakeProxySettings s = gnome_defaults();
    c.change(s);
    EXPECT_EQ(read_system_proxy(&s), c.want);
  }
  EXPECT_EQ(read_system_proxy(nullptr), ProxyConfig{});
}

TEST(ProxyAddress, NeedsAHostAndAPortInRange) {
  EXPECT_EQ(proxy_address("p", 1), "http://p:1");
  EXPECT_EQ(proxy_address("p", 65535), "http://p:65535");
  // A host already in brackets gives the same address as the bare one below.
  EXPECT_EQ(proxy_address("[::1]", 8080), "http://[::1]:8080");
  EXPECT_EQ(proxy_address("::1", 8080), "http://[::1]:8080");
  EXPECT_EQ(proxy_address("p", 0), std::nullopt);
  EXPECT_EQ(proxy_address("p", 65536), std::nullopt);
  EXPECT_EQ(proxy_address("p", -1), std::nullopt);
  EXPECT_EQ(proxy_address("  ", 80), std::nullopt);
}

TEST(RegistryProxyConfig, ReadsTheOverrideEvenWhenDisabled) {
  // A server text that names no protocol serves both https and http.
  EXPECT_EQ(registry_proxy_config(1, "proxy.corp:8080", std::nullopt),
            config("http://proxy.corp:8080", "http://proxy.corp:8080", std::nullopt));
  // Enable 0 drops the server although it is there. Of the four override entries, <LOCAL>,
  // whatever its case, and the blank one fall away.
  EXPECT_EQ(registry_proxy_config(0, "proxy.corp:8080", "*.corp.example;<LOCAL>;  ;10.*"),
            config(std::nullopt, std::nullopt, "*.corp.example,10.*"));
  // <local> alone leaves nothing to list, so no_proxy is absent and not an empty text.
  EXPECT_EQ(registry_proxy_config(std::nullopt, "p:1", "<local>"), ProxyConfig{});
  EXPECT_EQ(registry_proxy_config(7, std::nullopt, "a"), config(std::nullopt, std::nullopt, "a"));
}

TEST(DecodeRegistryString, ReadsLittleEndianUnitsUpToTheFirstZero) {
  using namespace std::string_literals;
  // The literal is split because "\01" would be read as a single octal escape. The units are p, :
  // and 1, then a zero unit that ends the text before x.
  EXPECT_EQ(decode_registry_string("p\0:\0" "1\0\0\0x\0"s), "p:1");
  EXPECT_EQ(decode_registry_string("a\0b"s), "a");                        // odd last byte dropped
  EXPECT_EQ(decode_registry_string("\xE9\0"s), "\xC3\xA9");               // U+00E9
  // Bytes 00 D8 form the unit D800, a high surrogate. The z after it is no low half, so U+FFFD
  // takes its place and z stays.
  EXPECT_EQ(decode_registry_string("\x00\xD8z\0"s), "\xEF\xBF\xBDz");     // lone surrogate
  // Units D83D and DE00 are a valid pair for U+1F600, which takes four bytes in UTF-8.
  EXPECT_EQ(decode_registry_string("\x3D\xD8\x00\xDE"s), "\xF0\x9F\x98\x80");
  EXPECT_EQ(decode_registry_string(""), "");
}

}  // namespace
}  // namespace orlix::shell
