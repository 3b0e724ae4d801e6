/*
 * Filters environment entries down to a fixed list of names and strips proxy settings from a
 * finished map. Both functions compare an upper-cased copy of the name and leave the stored
 * spelling alone.
 */
#include "core/services/worker_environment.hpp"

#include <algorithm>
#include <iterator>

namespace orlix::services {
namespace {

// Entries must be in upper case, since they are compared with an upper-cased name.
constexpr std::string_view kInherited[] = {"TMP",           "TEMP",         "TMPDIR",     "LANG",
                                           "LC_ALL",        "WINDIR",       "SYSTEMROOT", "SSL_CERT_FILE",
                                           "SSL_CERT_DIR",  "HTTP_PROXY",   "HTTPS_PROXY", "NO_PROXY"};

// Independent of the locale: bytes outside a to z, including those of UTF-8 sequences, stay as
// they are.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return out;
}

}  // namespace

EnvironmentMap inherited_environment(std::span<const std::string> entries) {
  EnvironmentMap out;
  for (const std::string& entry : entries) {
    const std::size_t eq = entry.find('=');
    // Skips texts with no "=" and those with an empty name, such as "=odd".
    if (eq == std::string::npos || eq == 0) continue;
    const std::string_view name(entry.data(), eq);
    const std::string upper = ascii_upper(name);
    if (std::find(std::begin(kInherited), std::end(kInherited), upper) == std::end(kInherited)) continue;
    // The first "=" ends the name, so "TMP=a=b" gives "a=b". Assigning lets a later duplicate win;
    // "Temp" and "temp" remain two keys.
    out.insert_or_assign(std::string(name), entry.substr(eq + 1));
  }
  return out;
}

void drop_proxy_variables(EnvironmentMap& environment) {
  std::erase_if(environment, [](const auto& entry) {
    const std::string& name = entry.first;
    return name.size() > 5 && ascii_upper(name).ends_with("_PROXY");
  });
}

}  // namespace orlix::services
