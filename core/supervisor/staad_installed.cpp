/*
 * Tells whether STAAD.Pro is installed by looking up one fixed class key.
 */
#include "core/supervisor/staad_installed.hpp"

#include "platform/class_key.hpp"

namespace orlix::supervisor {

std::span<const std::string_view> staad_class_key() {
  // Static storage keeps the array alive after the return, since the span only points to it.
  static constexpr std::string_view kKey[] = {"StaadPro.OpenSTAAD", "CLSID"};
  return kKey;
}

bool staad_installed(std::string_view application_id, const platform::EnvironmentLookup& env,
                     platform::Files& files) {
  return platform::class_key_exists(application_id, staad_class_key(), env, files);
}

}  // namespace orlix::supervisor
