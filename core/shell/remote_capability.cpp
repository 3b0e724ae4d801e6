/*
 * Builds the capability object and its compact JSON text. ordered_json keeps keys in insertion
 * order, so the order of the assignments in remote_capability_json is the order in the text, and
 * moving one changes the output.
 */
#include "core/shell/remote_capability.hpp"

namespace orlix::shell {

using Json = nlohmann::ordered_json;

Json permission_list_json(std::span<const std::string_view> permissions) {
  Json out = Json::array();
  for (const std::string_view permission : permissions) out.push_back(std::string(permission));
  return out;
}

Json remote_capability_json(std::string_view origin, std::span<const std::string_view> permissions) {
  Json remote = Json::object();
  remote["urls"] = Json::array({std::string(origin) + "/*"});
  Json out = Json::object();
  out["identifier"] = std::string(kRemoteCapabilityIdentifier);
  out["description"] = std::string(kRemoteCapabilityDescription);
  out["windows"] = Json::array({"main"});
  out["remote"] = std::move(remote);
  out["permissions"] = permission_list_json(permissions);
  return out;
}

std::string remote_capability_text(std::string_view origin) {
  // Replacing ill-formed bytes keeps the writer from throwing; a normalised
  // origin is ASCII anyway.
  return remote_capability_json(origin, kRemotePermissions).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orlix::shell
