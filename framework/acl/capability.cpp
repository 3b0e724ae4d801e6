/*
 * Turns the JSON text of a capability into a Capability value, or into an error at the first
 * problem found. parse_capability_json walks the top-level keys once and hands nested parts to
 * small readers, whose failures pass up through ORLIX_TRY. Rules about absent keys wait until the
 * walk is over, since keys may come in any order.
 */
#include "framework/acl/capability.hpp"

#include <algorithm>

namespace orlix::fw::acl {
namespace {

using base::fail;
using base::Result;

// all_of is true for an empty range, so emptiness needs its own test. Comparing character ranges
// directly keeps the locale out of it and refuses non-ASCII letters.
bool valid_identifier(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

Result<std::vector<std::string>> string_list(const Json& value, std::string_view key) {
  if (!value.is_array()) return fail("The capability's \"" + std::string(key) + "\" is not a list.");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string())
      return fail("The capability's \"" + std::string(key) + "\" holds a value that is not text.");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Unlike string_list, this takes items of any JSON type: [{"path": "/tmp"}, 1] is a valid scope.
Result<std::vector<Json>> scope_list(const Json& value, std::string_view key) {
  if (!value.is_array())
    return fail("The scope \"" + std::string(key) + "\" of a capability permission is not a list.");
  return std::vector<Json>(value.begin(), value.end());
}

// Text gives a bare reference with allow and deny unset. In the object form an absent list also
// stays unset, while "allow": [] gives a list that is set but empty, so the two remain
// distinguishable.
Result<CapabilityPermission> read_permission(const Json& entry) {
  if (entry.is_string()) return CapabilityPermission{.identifier = entry.get<std::string>()};
  if (!entry.is_object())
    return fail("A capability permission is neither text nor an object.");
  CapabilityPermission p;
  bool has_identifier = false;
  for (const auto& [key, value] : entry.items()) {
    if (key == "identifier") {
      if (!value.is_string()) return fail("A capability permission's \"identifier\" is not text.");
      p.identifier = value.get<std::string>();
      has_identifier = true;
    } else if (key == "allow") {
      ORLIX_TRY(p.allow, scope_list(value, key));
    } else if (key == "deny") {
      ORLIX_TRY(p.deny, scope_list(value, key));
    } else {
      return fail("A capability permission has the unknown key \"" + key + "\".");
    }
  }
  if (!has_identifier) return fail("A capability permission has no \"identifier\".");
  return p;
}

Result<std::vector<std::string>> read_remote(const Json& value) {
  if (!value.is_object()) return fail("The capability's \"remote\" is not an object.");
  std::vector<std::string> urls;
  bool has_urls = false;
  for (const auto& [key, inner] : value.items()) {
    if (key != "urls") return fail("The capability's \"remote\" has the unknown key \"" + key + "\".");
    ORLIX_TRY(urls, string_list(inner, "remote.urls"));
    has_urls = true;
  }
  // The flag catches an empty object, the emptiness test a "urls": [] list; a successful result
  // therefore holds at least one text.
  if (!has_urls || urls.empty()) return fail("The capability's \"remote\" names no URL.");
  return urls;
}

}  // namespace

Result<Capability> parse_capability_json(std::string_view json) {
  // No exceptions: a parse error gives a discarded value.
  const Json doc = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  // Text after the closing brace also ends up here, because the parser must consume the whole
  // input.
  if (doc.is_discarded()) return fail("The capability is not valid JSON.");
  if (!doc.is_object()) return fail("The capability is not a JSON object.");

  Capability cap;
  bool has_identifier = false;
  bool has_permissions = false;
  // Stays unset until "local" is read, so that a missing key can be told from an explicit false.
  std::optional<bool> local;
  bool has_remote = false;
  for (const auto& [key, value] : doc.items()) {
    if (key == "identifier") {
      if (!value.is_string()) return fail("The capability's \"identifier\" is not text.");
      cap.identifier = value.get<std::string>();
      has_identifier = true;
    } else if (key == "description") {
      if (!value.is_string()) return fail("The capability's \"description\" is not text.");
      cap.description = value.get<std::string>();
    } else if (key == "local") {
      if (!value.is_boolean()) return fail("The capability's \"local\" is not true or false.");
      local = value.get<bool>();
    } else if (key == "remote") {
      ORLIX_TRY(cap.remote_urls, read_remote(value));
      has_remote = true;
    } else if (key == "windows") {
      ORLIX_TRY(cap.windows, string_list(value, key));
    } else if (key == "webviews") {
      ORLIX_TRY(cap.webviews, string_list(value, key));
    } else if (key == "permissions") {
      if (!value.is_array()) return fail("The capability's \"permissions\" is not a list.");
      for (const auto& entry : value) {
        ORLIX_TRY(auto p, read_permission(entry));
        cap.permissions.push_back(std::move(p));
      }
      // Presence is what counts: an empty list passes the check after the loop.
      has_permissions = true;
    } else if (key == "platforms") {
      // For windows and webviews a missing key and [] both give an empty vector; platforms stays
      // unset when its key is missing.
      ORLIX_TRY(cap.platforms, string_list(value, key));
    } else if (key == "$schema") {
      // Editors' hint; carries no meaning here.
    } else {
      return fail("The capability has the unknown key \"" + key + "\".");
    }
  }
  if (!has_identifier || !valid_identifier(cap.identifier))
    return fail("The capability has no valid \"identifier\".");
  if (!has_permissions) return fail("The capability \"" + cap.identifier + "\" has no \"permissions\".");
  // Decided only after the loop because "remote" may come after "local". With "remote" alone the
  // fallback is !true, so false; an explicit "local": true beside it wins.
  cap.local = local.value_or(!has_remote);
  return cap;
}

}  // namespace orlix::fw::acl
