/*
 * Builds command keys and permission names, and reads the module back out of a key. The way back
 * is not exact, since a leading "core:" is dropped when the key is built.
 */
#include "framework/acl/permission.hpp"

namespace orlix::fw::acl {
namespace {

constexpr std::string_view kCorePrefix = "core:";

std::string kebab(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

}  // namespace

std::string command_key(std::string_view module_key, std::string_view command) {
  if (module_key == kAppManifestKey) return std::string(command);
  if (module_key.starts_with(kCorePrefix)) module_key.remove_prefix(kCorePrefix.size());
  std::string key;
  // The 1 is for the '|': window and close need 7 + 6 + 1 + 5 = 19.
  key.reserve(kPluginPrefix.size() + module_key.size() + 1 + command.size());
  key.append(kPluginPrefix).append(module_key).append("|").append(command);
  return key;
}

std::string allow_permission_id(std::string_view command) { return "allow-" + kebab(command); }
std::string deny_permission_id(std::string_view command) { return "deny-" + kebab(command); }

std::string_view command_module(std::string_view key) {
  if (!key.starts_with(kPluginPrefix)) return {};
  key.remove_prefix(kPluginPrefix.size());
  // Without a '|' find gives npos, so all that follows the prefix is returned. The view points
  // into the caller's text.
  return key.substr(0, key.find('|'));
}

}  // namespace orlix::fw::acl
