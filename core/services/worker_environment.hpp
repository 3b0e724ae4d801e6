#pragma once
// The environment of a services worker. A worker sees exactly the map its
// starter builds and no variable of ours besides:
//   - inherited_environment keeps the twelve variables a worker may inherit
//     (TMP, TEMP, TMPDIR, LANG, LC_ALL, WINDIR, SYSTEMROOT, SSL_CERT_FILE,
//     SSL_CERT_DIR, HTTP_PROXY, HTTPS_PROXY, NO_PROXY), names compared in
//     ASCII upper case and kept in their own letter case; a name given twice
//     keeps its later value. Names and values pass as the bytes they are.
//   - drop_proxy_variables removes every name that, in ASCII upper case, is
//     longer than five bytes and ends in "_PROXY".
// Pure; any thread.
//
// Usage:
//   EnvironmentMap env = inherited_environment(platform::process_environment_entries());
//   drop_proxy_variables(env);
//   env["ORLIX_DESKTOP_OLLAMA_ONLY"] = "1";

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace orlix::services {

// Sorted by name in byte order.
using EnvironmentMap = std::map<std::string, std::string>;

inline constexpr std::string_view kRuntimeRootVariable = "ORLIX_DESKTOP_RUNTIME_ROOT";

// `entries`: "NAME=VALUE" texts as the process environment lists them.
EnvironmentMap inherited_environment(std::span<const std::string> entries);

void drop_proxy_variables(EnvironmentMap& environment);

}  // namespace orlix::services
