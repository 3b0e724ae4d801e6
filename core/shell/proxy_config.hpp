#pragma once
// ProxyConfig: the one effective proxy set-up for the children that reach
// the network for the user (services runtime, bridge), worked out once at
// start: the environment first, then the user's system settings, field by
// field.
//   - Each field is absent or a non-empty text.
//   - Values from the environment are used as set (trimmed); "http://" is
//     added only to values from the system settings that lack a scheme.
//   - The system-settings parsers here read the text forms that a Windows
//     registry keeps (ProxyServer, ProxyOverride); GNOME's settings are
//     mapped in system_proxy.hpp.
//   - Nothing here fails: an unusable value leaves its field absent.
// Pure functions; any thread.
//
// Usage:
//   const ProxyConfig proxy = merge_proxy_config(read_proxy_env(process_environment()),
//                                                read_system_proxy(gsettings_reader));
//   ChildEnvironment env = proxy_env_for_child(proxy);   // both name cases
//   put_proxy_env_pair(env, "no_proxy", "NO_PROXY", proxy.no_proxy);

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/folders.hpp"

namespace orlix::shell {

struct ProxyConfig {
  std::optional<std::string> https;
  std::optional<std::string> http;
  std::optional<std::string> no_proxy;
  friend bool operator==(const ProxyConfig&, const ProxyConfig&) = default;
};

// A child's environment variables, ordered by name.
using ChildEnvironment = std::map<std::string, std::string>;

// The first of the two variables that is set, valid UTF-8 and not blank
// (Unicode white space), trimmed; so a blank lower-case variable does not
// hide a usable upper-case one.
std::optional<std::string> first_env_value(const platform::EnvironmentLookup& env, std::string_view first,
                                           std::string_view second);

// https_proxy/HTTPS_PROXY, http_proxy/HTTP_PROXY, no_proxy/NO_PROXY, the
// lower-case name first.
ProxyConfig read_proxy_env(const platform::EnvironmentLookup& env);

// "http://" in front unless the address already holds "://".
std::string add_http_scheme(std::string_view address);

// ProxyServer: one server for both protocols ("host:port"), or entries
// "name=value" separated by ";" of which only http and https count (names
// in any letter case, the later entry winning). no_proxy is always absent.
ProxyConfig parse_proxy_server(std::string_view text);

// ProxyOverride: items separated by ";", trimmed, empty ones and "<local>"
// (any letter case) dropped, the rest joined by ",". Absent when none stay.
std::optional<std::string> parse_proxy_bypass(std::string_view text);

// The same filtering and joining for a list that is already split.
std::optional<std::string> join_proxy_bypass(std::span<const std::string> items);

// For each field, the environment's value when present, else the system's.
ProxyConfig merge_proxy_config(const ProxyConfig& from_env, const ProxyConfig& from_system);

// The variables of the present fields under both names of each pair.
ChildEnvironment proxy_env_for_child(const ProxyConfig& proxy);

// When value is present, sets both names to it, replacing what was there;
// when absent, leaves the map alone.
void put_proxy_env_pair(ChildEnvironment& env, std::string_view lower_name, std::string_view upper_name,
                        const std::optional<std::string>& value);

}  // namespace orlix::shell
