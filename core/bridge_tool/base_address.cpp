/*
 * Tests the scheme on the raw text before parsing, then applies the host rule to the parsed
 * hostname, not to text cut from the address.
 */
#include "core/bridge_tool/base_address.hpp"

#include "core/shell/origin.hpp"
#include "core/url/url.hpp"

namespace orlix::bridge_tool {

bool is_bridge_base_address(std::string_view address) {
  const bool https = address.starts_with("https://");
  if (!https && !address.starts_with("http://")) return false;
  auto parsed = url::Url::parse(address);
  if (!parsed) return false;
  const std::string host = parsed->hostname();
  if (host.empty()) return false;
  return https || shell::is_loopback_host(host);
}

}  // namespace orlix::bridge_tool
