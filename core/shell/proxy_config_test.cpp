/*
 * Checks the proxy functions on fixed inputs, with a map of variables in place of the process
 * environment, so the machine's own proxy settings play no part. The tests follow the data:
 * variables and system texts become ProxyConfig values, two of these are merged field by field,
 * and the result is written out as child variables. Absent fields are compared too, so a value
 * that lands in the wrong field fails the test.
 */
#include "core/shell/proxy_config.hpp"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orlix::shell {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// The returned function holds a reference to vars, so the map must outlive it. The transparent
// std::less<> in Env lets find take the string_view without building a string.
platform::EnvironmentLookup lookup(const Env& vars) {
  return [&vars](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

ProxyConfig config(std::optional<std::string> https, std::optional<std::string> http,
                   std::optional<std::string> no_proxy) {
  return ProxyConfig{.https = std::move(https), .http = std::move(http), .no_proxy = std::move(no_proxy)};
}

TEST(ReadProxyEnv, PrefersTheFirstUsableOfLowerThenUpperCase) {
  struct Case {
    const char* name;
    Env vars;
    ProxyConfig want;
  };
  // A name is usable only if something is left after trimming. The bytes E3 80 80 and C2 A0 are
  // U+3000 and U+00A0, blanks that an ASCII-only trim would leave in place. The byte FF cannot
  // occur in UTF-8, so that row moves on to the upper-case name. In the last row ftp_proxy and
  // ALL_PROXY have no field and must leave no trace.
  const Case cases[] = {
      {"nothing set", {}, config(std::nullopt, std::nullopt, std::nullopt)},
      {"lower case wins over upper", {{"https_proxy", "http://lo:1"}, {"HTTPS_PROXY", "http://up:2"}},
       config("http://lo:1", std::nullopt, std::nullopt)},
      {"upper case alone", {{"HTTP_PROXY", "http://up:2"}, {"NO_PROXY", "a,b"}},
       config(std::nullopt, "http://up:2", "a,b")},
      {"blank lower case does not hide upper case", {{"https_proxy", " \t "}, {"HTTPS_PROXY", "http://up:3"}},
       config("http://up:3", std::nullopt, std::nullopt)},
      {"empty lower case does not hide upper case", {{"no_proxy", ""}, {"NO_PROXY", "*.local"}},
       config(std::nullopt, std::nullopt, "*.local")},
      {"value without scheme kept as set, trimmed", {{"http_proxy", "  proxy.corp:8080\n"}},
       config(std::nullopt, "proxy.corp:8080", std::nullopt)},
      {"Unicode blanks trimmed", {{"http_proxy", "\xE3\x80\x80p:1\xC2\xA0"}},
       config(std::nullopt, "p:1", std::nullopt)},
      {"invalid UTF-8 skipped for the other name", {{"http_proxy", "p\xFF:1"}, {"HTTP_PROXY", "q:2"}},
       config(std::nullopt, "q:2", std::nullopt)},
      {"both blank", {{"http_proxy", " "}, {"HTTP_PROXY", "\t"}}, config(std::nullopt, std::nullopt, std::nullopt)},
      {"names are not mixed up",
       {{"https_proxy", "s"}, {"http_proxy", "h"}, {"no_proxy", "n"}, {"ftp_proxy", "f"}, {"ALL_PROXY", "a"}},
       config("s", "h", "n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_proxy_env(lookup(c.vars)), c.want);
  }
}

TEST(ParseProxyServer, ReadsOneServerOrProtocolEntries) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want_https;
    std::optional<std::string> want_http;
  };
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"   ", std::nullopt, std::nullopt},
      {"proxy.corp:8080", "http://proxy.corp:8080", "http://proxy.corp:8080"},
      {" proxy.corp:8080 ", "http://proxy.corp:8080", "http://proxy.corp:8080"},
      {"https://proxy.corp:8443", "https://proxy.corp:8443", "https://proxy.corp:8443"},
      {"http=h.corp:80;https=s.corp:443;ftp=f.corp:21", "http://s.corp:443", "http://h.corp:80"},
      {"http=http://h:1;https=socks5://s:2", "socks5://s:2", "http://h:1"},
      {"  HTTP  = h:1 ; https=", std::nullopt, "http://h:1"},
      {"socks=s.corp:1080", std::nullopt, std::nullopt},
      {"http=a:1;http=b:2", std::nullopt, "http://b:2"},
      {"=x:1;https", std::nullopt, std::nullopt},
      {"https=a=b", "http://a=b", std::nullopt},
      {"HtTpS=s:1;;", "http://s:1", std::nullopt},
  };
  for (const Case& c : cases) {
    const ProxyConfig got = parse_proxy_server(c.text);
    EXPECT_EQ(got.https, c.want_https) << c.text;
    EXPECT_EQ(got.http, c.want_http) << c.text;
    EXPECT_EQ(got.no_proxy, std::nullopt) << c.text;
  }
}

TEST(AddHttpScheme, AddsOnlyWhereNoSchemeSeparatorIsPresent) {
  EXPECT_EQ(add_http_scheme("p:1"), "http://p:1");
  EXPECT_EQ(add_http_scheme("https://p:1"), "https://p:1");
  EXPECT_EQ(add_http_scheme("user@p://x"), "user@p://x");
  EXPECT_EQ(add_http_scheme(""), "http://");
}

TEST(ParseProxyBypass, DropsBlanksAndLocalAndJoinsWithCommas) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  };
  // "<local>" is dropped only as a whole item, so "<local>x" stays. When nothing is left the
  // result is absent, not an empty text.
  const Case cases[] = {
      {"", std::nullopt},
      {"<local>", std::nullopt},
      {"*.corp.example;<LOCAL>;   ;10.*", "*.corp.example,10.*"},
      {" a ; b;c ", "a,b,c"},
      {";;", std::nullopt},
      {"<local>x;<Local>", "<local>x"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_proxy_bypass(c.text), c.want) << c.text;
}

TEST(MergeProxyConfig, TakesEachFieldFromTheEnvironmentFirst) {
  // The https field is set on both sides and shows which one wins; the two absent ones show that
  // the choice is made per field.
  const ProxyConfig env = config("http://env-s:1", std::nullopt, std::nullopt);
  const ProxyConfig system = config("http://sys-s:2", "http://sys-h:3", "sys.local");
  EXPECT_EQ(merge_proxy_config(env, system), config("http://env-s:1", "http://sys-h:3", "sys.local"));
  EXPECT_EQ(merge_proxy_config(system, ProxyConfig{}), system);
  EXPECT_EQ(merge_proxy_config(ProxyConfig{}, ProxyConfig{}), ProxyConfig{});
}

TEST(ProxyEnvForChild, WritesBothNamesOfEachPresentField) {
  EXPECT_EQ(proxy_env_for_child(ProxyConfig{}), ChildEnvironment{});
  EXPECT_EQ(proxy_env_for_child(config(std::nullopt, std::nullopt, "a,b")),
            (ChildEnvironment{{"NO_PROXY", "a,b"}, {"no_proxy", "a,b"}}));
  EXPECT_EQ(proxy_env_for_child(config("s", "h", "n")),
            (ChildEnvironment{{"HTTPS_PROXY", "s"},
                              {"HTTP_PROXY", "h"},
                              {"NO_PROXY", "n"},
                              {"http_proxy", "h"},
                              {"https_proxy", "s"},
                              {"no_proxy", "n"}}));
}

TEST(PutProxyEnvPair, ReplacesBothNamesOrLeavesTheMapAlone) {
  // The two names start with different values, so the absent case shows that neither is copied
  // over the other. PATH shows that an unrelated variable survives both calls.
  ChildEnvironment env{{"http_proxy", "old"}, {"HTTP_PROXY", "OLD"}, {"PATH", "/bin"}};
  put_proxy_env_pair(env, "http_proxy", "HTTP_PROXY", std::nullopt);
  EXPECT_EQ(env, (ChildEnvironment{{"HTTP_PROXY", "OLD"}, {"PATH", "/bin"}, {"http_proxy", "old"}}));
  put_proxy_env_pair(env, "http_proxy", "HTTP_PROXY", "new");
  EXPECT_EQ(env, (ChildEnvironment{{"HTTP_PROXY", "new"}, {"PATH", "/bin"}, {"http_proxy", "new"}}));
}

}  // namespace
}  // namespace orlix::shell
