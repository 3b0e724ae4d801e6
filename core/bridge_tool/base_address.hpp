#pragma once
// Whether a base address is one the bridge may send a token to: it starts
// with "https://" or "http://" exactly as written (lower case, nothing
// before it), parses as a URL with a host, and plain http names this
// machine only (a loopback host), since http would hand the token to
// anyone on the path. "https://" alone has no host and is refused.
// Pure function; any thread.
//
// Usage:
//   if (!is_bridge_base_address(trimmed)) return fail("That is not an address a bridge could send to.");

#include <string_view>

namespace orlix::bridge_tool {

bool is_bridge_base_address(std::string_view address);

}  // namespace orlix::bridge_tool
