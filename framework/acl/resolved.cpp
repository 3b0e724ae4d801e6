/*
 * Flattens a capability into lookup tables in two phases: reading, which can fail, and writing,
 * which returns no error. In the first, the patterns are parsed and the permission references are
 * walked depth first down to plain permissions, kept as pointers into the manifests. In the
 * second, those permissions are crossed with the execution contexts and filed under their command
 * keys, with scopes stored apart and joined by id. The manifests must not change between the two,
 * or the pointers would dangle.
 */
#include "framework/acl/resolved.hpp"

#include <algorithm>
#include <utility>

namespace orlix::fw::acl {
namespace {

using base::fail;
using base::Result;

// Sets may name sets; a chain this deep can only be a mistake (or a cycle).
constexpr int kMaxSetDepth = 16;

struct Resolved {
  std::string module_key;
  const Permission* permission;
};

struct Reference {
  std::string module_key;
  std::string identifier;
};

// Bare references belong to `home` (the manifest whose set names them, or the
// application's own manifest at the top level); qualified ones name their
// module before the last ':'.
Reference split_reference(std::string_view ref, std::string_view home) {
  // Splitting at the last ':' lets a module key hold colons itself: "a:b:read" gives module "a:b"
  // and identifier "read".
  const auto colon = ref.rfind(':');
  if (colon == std::string_view::npos) return {std::string(home), std::string(ref)};
  return {std::string(ref.substr(0, colon)), std::string(ref.substr(colon + 1))};
}

Result<void> expand(const ManifestMap& manifests, std::string_view ref, std::string_view home,
                    int depth, std::vector<Resolved>& out) {
  // The top call has depth 0, so 17 levels pass and a call at depth 17 fails. This is what ends a
  // set that contains itself.
  if (depth > kMaxSetDepth)
    return fail("The permission reference \"" + std::string(ref) + "\" nests too deeply (a cycle?).");
  const Reference r = split_reference(ref, home);
  const auto manifest = manifests.find(r.module_key);
  if (manifest == manifests.end())
    return fail("The permission \"" + std::string(ref) + "\" names a module without a manifest.");
  const PermissionManifest& m = manifest->second;

  const PermissionSet* set = nullptr;
  // The default set is tried first, so it hides a permission or set of the same name; without one,
  // the name is looked up like others.
  if (r.identifier == kDefaultSetName && m.default_set) {
    set = &*m.default_set;
  } else if (auto p = m.permissions.find(r.identifier); p != m.permissions.end()) {
    out.push_back({r.module_key, &p->second});
    return {};
  } else if (auto s = m.permission_sets.find(r.identifier); s != m.permission_sets.end()) {
    set = &s->second;
  }
  if (set == nullptr)
    return fail("The permission \"" + std::string(ref) + "\" is not in its module's manifest.");
  // Bare members belong to this set's module, not to the caller's: reached through "fs:default", a
  // member "read" means "read" of "fs". An empty set adds nothing and still succeeds.
  for (const auto& member : set->permissions) {
    ORLIX_TRY_VOID(expand(manifests, member, r.module_key, depth + 1, out));
  }
  return {};
}

template <class T>
Result<std::vector<T>> parse_all(const std::vector<std::string>& texts) {
  std::vector<T> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    ORLIX_TRY(auto p, T::parse(t));
    out.push_back(std::move(p));
  }
  return out;
}

// An absent list means every platform, while a list that is present but empty means none.
bool applies_here(const std::optional<std::vector<std::string>>& platforms) {
  return !platforms || std::find(platforms->begin(), platforms->end(), kCurrentPlatform) != platforms->end();
}

void append(std::vector<Json>& to, const std::optional<std::vector<Json>>& values) {
  if (values) to.insert(to.end(), values->begin(), values->end());
}

}  // namespace

Result<void> resolve_capability(const Capability& capability, AuthorityTables& tables) {
  // Everything that can fail happens before the tables are touched.
  ORLIX_TRY(const auto windows, parse_all<LabelPattern>(capability.windows));
  ORLIX_TRY(const auto webviews, parse_all<LabelPattern>(capability.webviews));
  ORLIX_TRY(const auto urls, parse_all<UrlPattern>(capability.remote_urls));

  std::vector<ExecutionContext> contexts;
  if (capability.local) contexts.push_back(ExecutionContext::local_pages());
  for (const auto& u : urls) contexts.push_back(ExecutionContext::remote_pages(u));

  // Keeps the written reference beside what it expanded to, since its own allow and deny lists
  // extend the scope of the permissions found through it.
  struct Entry {
    const CapabilityPermission* reference;
    std::vector<Resolved> permissions;
  };
  std::vector<Entry> entries;
  entries.reserve(capability.permissions.size());
  for (const auto& ref : capability.permissions) {
    Entry e{&ref, {}};
    ORLIX_TRY_VOID(expand(tables.manifests, ref.identifier, kAppManifestKey, 0, e.permissions));
    entries.push_back(std::move(e));
  }
  // Checked after parsing and expansion, so a capability meant for another platform still reports
  // its bad patterns and references.
  if (!applies_here(capability.platforms)) return {};

  // Ids continue from the highest key in the ordered map: keys 1 and 4 lead to 5. Reusing an id
  // would merge the scopes of unrelated permissions.
  std::uint64_t next_scope = tables.command_scopes.empty() ? 1 : tables.command_scopes.rbegin()->first + 1;
  auto add_grants = [&](GrantMap& map, const std::string& module, const std::vector<std::string>& commands,
                        std::optional<std::uint64_t> scope_id) {
    for (const auto& command : commands) {
      auto& list = map[command_key(module, command)];
      for (const auto& context : contexts)
        list.push_back(ResolvedGrant{context, windows, webviews, scope_id});
    }
  };

  for (const auto& entry : entries) {
    for (const auto& [module, permission] : entry.permissions) {
      if (!applies_here(permission->platforms)) continue;
      // Presence counts, not content: a list that is there but empty still makes the permission
      // scoped.
      const bool scoped = permission->scope_allow || permission->scope_deny || entry.reference->allow ||
                          entry.reference->deny;
      const bool has_commands = !permission->commands_allow.empty() || !permission->commands_deny.empty();
      std::optional<std::uint64_t> scope_id;
      if (scoped) {
        Scope* scope = nullptr;
        if (has_commands) {
          scope_id = next_scope++;
          scope = &tables.command_scopes[*scope_id];
        } else {
          // A scope with no command of its own bounds the whole module.
          scope = &tables.global_scopes[module];
        }
        append(scope->allow, permission->scope_allow);
        append(scope->allow, entry.reference->allow);
        append(scope->deny, permission->scope_deny);
        append(scope->deny, entry.reference->deny);
      }
      add_grants(tables.allowed_commands, module, permission->commands_allow, scope_id);
      add_grants(tables.denied_commands, module, permission->commands_deny, scope_id);
    }
  }
  return {};
}

}  // namespace orlix::fw::acl
