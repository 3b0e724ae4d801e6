#pragma once
// Capabilities turned into per-command grants, and the tables the command
// authority decides from.
//
// resolve_capability() expands a capability's permission references (sets
// recursively, in their written order) against the manifests and appends one
// ResolvedGrant per execution context for every command each permission
// allows or denies. A permission named twice yields its grants twice; that
// changes no verdict. A permission with a scope and commands gets a fresh
// command scope; one with a scope and no commands adds to its module's global
// scope. It is all or nothing: on error the tables are untouched.
//
// Usage:
//   AuthorityTables tables{.manifests = build_manifests()};
//   ORLIX_TRY_VOID(acl::resolve_capability(main_capability, tables));
//   CommandAuthority authority(std::move(tables));
//
// Plain values; not synchronised (CommandAuthority guards its own copy).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "framework/acl/capability.hpp"
#include "framework/acl/label_pattern.hpp"
#include "framework/acl/permission.hpp"
#include "framework/acl/url_pattern.hpp"

namespace orlix::fw::acl {

// Where a grant applies: the application's own pages (no pattern) or remote
// pages whose URL matches the pattern.
struct ExecutionContext {
  std::optional<UrlPattern> remote{};  // absent: local

  static ExecutionContext local_pages() { return {}; }
  static ExecutionContext remote_pages(UrlPattern p) { return {std::move(p)}; }
  bool is_local() const { return !remote.has_value(); }

  friend bool operator==(const ExecutionContext&, const ExecutionContext&) = default;
};

struct ResolvedGrant {
  ExecutionContext context{};
  std::vector<LabelPattern> windows{};   // tested against the window's label
  std::vector<LabelPattern> webviews{};  // tested against the web view's label
  std::optional<std::uint64_t> scope_id{};  // key into AuthorityTables::command_scopes

  friend bool operator==(const ResolvedGrant&, const ResolvedGrant&) = default;
};

using GrantMap = std::map<std::string, std::vector<ResolvedGrant>, std::less<>>;

struct AuthorityTables {
  ManifestMap manifests{};
  GrantMap allowed_commands{};
  GrantMap denied_commands{};
  std::map<std::uint64_t, Scope> command_scopes{};
  std::map<std::string, Scope, std::less<>> global_scopes{};  // by module key
  // Set when the application has a manifest of its own: its commands are then
  // checked from local pages too instead of being let through.
  bool has_app_manifest = false;

  friend bool operator==(const AuthorityTables&, const AuthorityTables&) = default;
};

// The platform name capabilities and permissions are filtered by.
inline constexpr std::string_view kCurrentPlatform = "linux";

base::Result<void> resolve_capability(const Capability& capability, AuthorityTables& tables);

}  // namespace orlix::fw::acl
