/*
 * Decides whether a caller may run a command, and hands out the scopes that go with the
 * permission. authorize(), check() and granted_keys() share one path: observe() parses the page
 * address before the lock is taken, then decide() reads the tables under a shared lock. Additions
 * change the same tables under an exclusive lock, so a decision sees them before or after an
 * addition, not in between. Copies, moves and comparison take one lock at a time.
 */
#include "framework/acl/authority.hpp"

#include <mutex>

#include "framework/acl/permission.hpp"

namespace orlix::fw::acl {
namespace {

// The caller's page, parsed once per check; a remote page whose URL does not
// parse matches no grant.
struct CallerPage {
  bool local = false;
  std::optional<url::Url> url{};
};

// For a local caller url stays empty and unparsed, because applies() settles such a caller by the
// local flag.
CallerPage observe(const Caller& caller) {
  CallerPage page{.local = caller.local};
  if (!caller.local) {
    if (auto parsed = url::Url::parse(caller.url)) page.url = std::move(*parsed);
  }
  return page;
}

// An empty pattern list matches nothing, so a grant with neither window nor web-view patterns
// applies to nobody.
bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  for (const auto& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

bool applies(const ResolvedGrant& grant, const Caller& caller, const CallerPage& page) {
  if (grant.context.is_local()) {
    if (!page.local) return false;
  } else {
    // The tests run in this order so that matches() is reached only with a parsed URL;
    // dereferencing the empty optional would be undefined.
    if (page.local || !page.url || !grant.context.remote->matches(*page.url)) return false;
  }
  return any_matches(grant.windows, caller.window_label) || any_matches(grant.webviews, caller.webview_label);
}

// Points into the map, so the result may be used only while the lock that guards the tables is
// held.
const std::vector<ResolvedGrant>* grants_for(const GrantMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::optional<Scope> module_scope(const AuthorityTables& tables, std::string_view key) {
  const std::string_view module = command_module(key);
  if (module.empty()) return std::nullopt;
  // Framework modules are keyed "core:<module>" in the manifests, plugins by
  // their bare name; a command key carries only the bare name.
  if (auto it = tables.global_scopes.find(module); it != tables.global_scopes.end()) return it->second;
  if (auto it = tables.global_scopes.find("core:" + std::string(module)); it != tables.global_scopes.end())
    return it->second;
  return std::nullopt;
}

base::Result<Authorization> decide(const AuthorityTables& tables, std::string_view key, const Caller& caller,
                                   const CallerPage& page) {
  if (!caller.top_frame) return base::fail(refusal_message(key));
  // Stands before the table lookups, so a deny grant cannot block the fetch; the sub-frame test
  // above still does.
  if (key == kChannelFetchCommand) return Authorization{};
  const bool app_command = !key.starts_with(kPluginPrefix);
  // Without an own manifest, "save" from a local page passes here with no scopes; from a remote
  // page it goes on to the grants.
  if (app_command && caller.local && !tables.has_app_manifest) return Authorization{};

  if (const auto* denied = grants_for(tables.denied_commands, key)) {
    for (const auto& grant : *denied)
      if (applies(grant, caller, page)) return base::fail(refusal_message(key));
  }
  const auto* allowed = grants_for(tables.allowed_commands, key);
  if (allowed == nullptr) return base::fail(refusal_message(key));
  Authorization result;
  // Kept apart from the scopes, since a grant without a scope still admits. The loop runs on after
  // the first match to gather the scopes of later grants.
  bool admitted = false;
  for (const auto& grant : *allowed) {
    if (!applies(grant, caller, page)) continue;
    admitted = true;
    if (grant.scope_id) {
      if (auto s = tables.command_scopes.find(*grant.scope_id); s != tables.command_scopes.end())
        result.command_scopes.push_back(s->second);
    }
  }
  if (!admitted) return base::fail(refusal_message(key));
  result.global_scope = module_scope(tables, key);
  return result;
}

}  // namespace

std::string refusal_message(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not allowed by ACL";
}

CommandAuthority::CommandAuthority(const CommandAuthority& other) : tables_(other.snapshot()) {}

CommandAuthority::CommandAuthority(CommandAuthority&& other) noexcept {
  std::unique_lock lock(other.mutex_);
  tables_ = std::move(other.tables_);
}

CommandAuthority& CommandAuthority::operator=(const CommandAuthority& other) {
  if (this == &other) return *this;
  AuthorityTables copy = other.snapshot();
  std::unique_lock lock(mutex_);
  tables_ = std::move(copy);
  return *this;
}

CommandAuthority& CommandAuthority::operator=(CommandAuthority&& other) noexcept {
  if (this == &other) return *this;
  // One lock at a time: holding both could deadlock against a move the other way.
  AuthorityTables moved;
  {
    std::unique_lock lock(other.mutex_);
    moved = std::move(other.tables_);
  }
  std::unique_lock lock(mutex_);
  tables_ = std::move(moved);
  return *this;
}

base::Result<void> CommandAuthority::check(std::string_view command_key, const Caller& caller) const {
  ORLIX_TRY_VOID(authorize(command_key, caller));
  return {};
}

base::Result<Authorization> CommandAuthority::authorize(std::string_view command_key,
                                                        const Caller& caller) const {
  // Parse the page address before taking the lock: additions wait on it.
  const CallerPage page = observe(caller);
  std::shared_lock lock(mutex_);
  return decide(tables_, command_key, caller, page);
}

base::Result<void> CommandAuthority::add_capability_json(std::string_view json) {
  ORLIX_TRY(const Capability capability, parse_capability_json(json));
  return add_capability(capability);
}

base::Result<void> CommandAuthority::add_capability(const Capability& capability) {
  std::unique_lock lock(mutex_);
  // resolve_capability fails before it touches the tables, so a refused
  // capability leaves no partial grant behind.
  return resolve_capability(capability, tables_);
}

std::optional<Scope> CommandAuthority::global_scope(std::string_view command_key) const {
  std::shared_lock lock(mutex_);
  return module_scope(tables_, command_key);
}

std::vector<std::string> CommandAuthority::granted_keys(const Caller& caller) const {
  const CallerPage page = observe(caller);
  std::shared_lock lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& [key, grants] : tables_.allowed_commands) {
    // Calls decide() and not authorize(), which would lock mutex_ again in this thread; that is
    // undefined for a shared_mutex. Commands let through without a grant are listed only if they
    // also have an entry in allowed_commands.
    if (decide(tables_, key, caller, page)) keys.push_back(key);
  }
  return keys;
}

AuthorityTables CommandAuthority::snapshot() const {
  std::shared_lock lock(mutex_);
  return tables_;
}

bool operator==(const CommandAuthority& a, const CommandAuthority& b) {
  if (&a == &b) return true;
  // Compare a copy of one against the other under its own lock only.
  const AuthorityTables left = a.snapshot();
  // The two sides are read at different moments, so a change made in between can show in the
  // result.
  std::shared_lock lock(b.mutex_);
  return left == b.tables_;
}

}  // namespace orlix::fw::acl
