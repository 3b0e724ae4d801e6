#pragma once
// One HTTPS GET through libcurl, with the rules every update transfer
// follows:
//   - https only, for the address and for every redirect; at most 10
//     redirects;
//   - the distribution's CA bundle (libcurl's default); a test may hand in
//     its own CA instead (test_ca_pem, CURLOPT_CAINFO_BLOB), which nothing
//     in the program sets;
//   - the proxy given, or none ("" also turns off libcurl's own reading of
//     the proxy variables);
//   - a connect timeout, an optional timeout for the whole transfer, an
//     optional low-speed cut (below 1 byte/s for that long), an optional
//     size cap checked against Content-Length and again while streaming;
//   - keep_going is asked while the transfer runs (at least once a second)
//     and stops it when false.
// Only a final 200 answer is delivered to the sink; any other status is
// an error before a byte of its body reaches the sink.
// Errors name the step and are our own sentences, one for each kind of
// failure ("cannot download the installer: the transfer timed out", "the
// release feed answered HTTP 404", "the installer is larger than 256 MiB");
// neither the server's text nor libcurl's message (which quotes the hosts
// of redirects) appears in them.
// Thread: any; each call has its own handle. libcurl is initialised once.
//
// Usage:
//   ORLIX_TRY_VOID(https_get({.url = feed, .total_timeout = 60s, .max_bytes = 1 << 20},
//                            {"the release feed", "cannot fetch the release feed"},
//                            [&](std::string_view piece) -> base::Result<void> { body += piece; return {}; }));

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::app {

struct HttpsGetOptions {
  std::string url;
  std::string proxy = {};     // "" : no proxy
  std::string no_proxy = {};  // "" : no host bypasses the proxy
  std::optional<std::string> test_ca_pem = {};
  std::string user_agent = {};
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  std::optional<std::chrono::milliseconds> total_timeout = {};
  std::optional<std::chrono::seconds> low_speed_time = {};
  std::optional<std::uint64_t> max_bytes = {};
  std::function<bool()> keep_going = {};
};

// How errors name the transfer.
struct HttpsGetStep {
  std::string_view subject;  // "the release feed"
  std::string_view failure;  // "cannot fetch the release feed"
};

using BodySink = std::function<base::Result<void>(std::string_view piece)>;

base::Result<void> https_get(const HttpsGetOptions& options, const HttpsGetStep& step, const BodySink& sink);

}  // namespace orlix::app
