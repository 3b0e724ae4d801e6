#pragma once
// Release-feed addresses. A configured endpoint is an absolute https
// address that may hold placeholders, filled in before each request:
//   {current_version}  the running version ("0.2.3")
//   {target}           "linux"
//   {arch}             "x86_64"
//   {bundle_type}      "installer"
// Every occurrence is replaced; any other text in braces stays as written.
// A filled address must still be absolute https with a host.
// Pure functions; any thread.
//
// Usage:
//   if (!is_https_address(text)) return unusable();
//   ORLIX_TRY(std::string url, fill_endpoint(text, {.current_version = "0.2.3"}));

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::update {

// What this build asks the feed for.
inline constexpr std::string_view kTarget = "linux";
inline constexpr std::string_view kArch = "x86_64";
inline constexpr std::string_view kBundleType = "installer";

struct EndpointValues {
  std::string current_version;
  std::string target = std::string(kTarget);
  std::string arch = std::string(kArch);
  std::string bundle_type = std::string(kBundleType);
};

// Parses as an absolute address whose scheme is https and which has a host.
bool is_https_address(std::string_view text);

// The endpoint with its placeholders filled; fails when the result is not
// an https address with a host.
base::Result<std::string> fill_endpoint(std::string_view endpoint, const EndpointValues& values);

}  // namespace orlix::update
