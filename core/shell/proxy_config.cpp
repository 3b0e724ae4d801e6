#include "core/shell/proxy_config.hpp"

#include <vector>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/base/white_space.hpp"

namespace orlix::shell {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t at = text.find(separator);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<std::string> first_env_value(const platform::EnvironmentLookup& env, std::string_view first,
                                           std::string_view second) {
  for (const std::string_view name : {first, second}) {
    const std::optional<std::string> value = env(name);
    if (!value || !base::utf8::is_valid(*value)) continue;
    const std::string_view trimmed = base::trim_white_space(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

ProxyConfig read_proxy_env(const platform::EnvironmentLookup& env) {
  return ProxyConfig{
      .https = first_env_value(env, "https_proxy", "HTTPS_PROXY"),
      .http = first_env_value(env, "http_proxy", "HTTP_PROXY"),
      .no_proxy = first_env_value(env, "no_proxy", "NO_PROXY"),
  };
}

std::string add_http_scheme(std::string_view address) {
  if (address.find("://") != std::string_view::npos) return std::string(address);
  return "http://" + std::string(address);
}

ProxyConfig parse_proxy_server(std::string_view text) {
  ProxyConfig out;
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return out;
  if (trimmed.find('=') == std::string_view::npos) {
    out.http = add_http_scheme(trimmed);
    out.https = out.http;
    return out;
  }
  for (const std::string_view raw_entry : split(trimmed, ';')) {
    const std::string_view entry = base::trim_white_space(raw_entry);
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = base::trim_white_space(entry.substr(0, equals));
    const std::string_view value = base::trim_white_space(entry.substr(equals + 1));
    if (name.empty() || value.empty()) continue;
    const std::string lower = base::to_ascii_lower(name);
    if (lower == "http") out.http = add_http_scheme(value);
    if (lower == "https") out.https = add_http_scheme(value);
  }
  return out;
}

std::optional<std::string> join_proxy_bypass(std::span<const std::string> items) {
  std::string out;
  for (const std::string& raw : items) {
    const std::string_view item = base::trim_white_space(raw);
    if (item.empty() || base::to_ascii_lower(item) == "<local>") continue;
    if (!out.empty()) out += ',';
    out += item;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> parse_proxy_bypass(std::string_view text) {
  std::vector<std::string> items;
  for (const std::string_view item : split(text, ';')) items.emplace_back(item);
  return join_proxy_bypass(items);
}

ProxyConfig merge_proxy_config(const ProxyConfig& from_env, const ProxyConfig& from_system) {
  return ProxyConfig{
      .https = from_env.https ? from_env.https : from_system.https,
      .http = from_env.http ? from_env.http : from_system.http,
      .no_proxy = from_env.no_proxy ? from_env.no_proxy : from_system.no_proxy,
  };
}

void put_proxy_env_pair(ChildEnvironment& env, std::string_view lower_name, std::string_view upper_name,
                        const std::optional<std::string>& value) {
  if (!value) return;
  env.insert_or_assign(std::string(lower_name), *value);
  env.insert_or_assign(std::string(upper_name), *value);
}

ChildEnvironment proxy_env_for_child(const ProxyConfig& proxy) {
  ChildEnvironment env;
  put_proxy_env_pair(env, "https_proxy", "HTTPS_PROXY", proxy.https);
  put_proxy_env_pair(env, "http_proxy", "HTTP_PROXY", proxy.http);
  put_proxy_env_pair(env, "no_proxy", "NO_PROXY", proxy.no_proxy);
  return env;
}

}  // namespace orlix::shell
