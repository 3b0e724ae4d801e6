/*
 * Decides through a chain of early returns whether update checks can run at all. Each test guards
 * the next: find needs an object, and get_ref throws unless the value is a string.
 */
#include "core/update/updater_config.hpp"

#include <string>

#include "core/base/white_space.hpp"
#include "core/update/endpoint.hpp"

namespace orlix::update {

bool updater_config_usable(const nlohmann::ordered_json* entry) {
  if (entry == nullptr || !entry->is_object()) return false;
  const auto key = entry->find("pubkey");
  if (key == entry->end() || !key->is_string()) return false;
  if (base::trim_white_space(key->get_ref<const std::string&>()).empty()) return false;
  const auto endpoints = entry->find("endpoints");
  if (endpoints == entry->end() || !endpoints->is_array() || endpoints->empty()) return false;
  // One bad address rejects the whole entry; it is not skipped.
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string() || !is_https_address(endpoint.get_ref<const std::string&>())) return false;
  }
  return true;
}

}  // namespace orlix::update
