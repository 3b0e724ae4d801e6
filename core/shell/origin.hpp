#pragma once
// The deployed web application's origin, checked and brought to one normal
// form. Only the normal form is used after start-up: in the trusted-caller
// checks, in the run-time capability and in the child environments.
//   - normalize_origin accepts https, and http only on a loopback host; it
//     refuses anything with a path other than "/", a query or a fragment
//     (an empty "?" or "#" included). The result is scheme "://" host, plus
//     ":" port when the port is not the scheme's default; never a trailing
//     slash, never credentials.
//   - Checks run in a fixed order and the first failing one is reported:
//     Unparseable, BadHost, InsecureScheme, NotBareOrigin.
// Pure functions; any thread.
//
// Usage:
//   auto origin = normalize_origin(kCompiledOrigin);
//   if (!origin) {
//     std::fprintf(stderr, "%s\n", unusable_origin_message(kCompiledOrigin, origin.error()).c_str());
//     std::exit(101);
//   }

#include <expected>
#include <string>
#include <string_view>

namespace orlix::shell {

// The names are also the printed form (origin_error_name).
enum class OriginError { Unparseable, InsecureScheme, BadHost, NotBareOrigin };

std::string_view origin_error_name(OriginError error);

std::expected<std::string, OriginError> normalize_origin(std::string_view text);

// Exactly "::1", "[::1]", "localhost" or "127.0.0.1", byte for byte.
bool is_loopback_host(std::string_view host);

// The fatal start-up message for an unusable compiled-in origin: names the
// text, the error and the build setting ORLIX_DESKTOP_ORIGIN.
std::string unusable_origin_message(std::string_view origin_text, OriginError error);

}  // namespace orlix::shell
