#pragma once
// The command authority: every IPC call is checked here before any command
// code runs. The caller's identity comes from the backend (the browser), never
// from the message.
//
// A call is decided so:
//   1. a call from a sub-frame is refused;
//   2. the channel-data fetch (kChannelFetchCommand) is let through;
//   3. an application command (no "plugin:" prefix) from a local page is let
//      through only when the application has no manifest of its own;
//   4. a denied-commands grant that applies to the caller refuses the call;
//   5. the command key is looked up exactly; one applying grant admits it.
// A grant applies when its context matches (local page: local grants only;
// remote page: remote grants whose URL pattern matches the parsed page URL)
// and one of its window globs matches the window label or one of its web-view
// globs matches the web-view label. Every refusal reads
// "Command <key> not allowed by ACL".
//
// Usage:
//   acl::CommandAuthority authority(std::move(tables));
//   if (auto ok = authority.check("plugin:event|listen", caller); !ok)
//     reject(ok.error().message);     // "Command plugin:event|listen not allowed by ACL"
//   ORLIX_TRY_VOID(authority.add_capability_json(json_text));  // all or nothing
//
// Thread: check(), authorize(), the queries and add_capability*() may run on
// any thread at once (one shared_mutex: checks share it, additions take it
// alone). Copying and moving lock the source; do them before sharing.

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "framework/acl/capability.hpp"
#include "framework/acl/resolved.hpp"

namespace orlix::fw::acl {

// Who is calling, as the backend observed it.
struct Caller {
  std::string window_label{};
  std::string webview_label{};
  std::string url{};        // the calling frame's document URL, serialised
  bool local = false;     // served from the application's own pages scheme
  bool top_frame = true;  // false for any sub-frame: always refused
};

// The framework's internal command that hands channel data to a page. It
// carries only data the page's own earlier call produced, so it needs no grant.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// What an admitted call receives.
struct Authorization {
  // The scopes of the applying grants that carry one, in grant order.
  std::vector<Scope> command_scopes{};
  // The global scope of the command's module, when it has one.
  std::optional<Scope> global_scope{};
};

// "Command <key> not allowed by ACL"
std::string refusal_message(std::string_view command_key);

class CommandAuthority {
 public:
  // An authority with no manifests and no grants: refuses every plugin and
  // remote call, but lets application commands from local pages through
  // (there is no application manifest). Use refuse_all() to refuse those too.
  CommandAuthority() = default;
  explicit CommandAuthority(AuthorityTables tables) : tables_(std::move(tables)) {}
  // No grants and the own-manifest flag set: every call is refused except
  // the channel fetch.
  static CommandAuthority refuse_all() { return CommandAuthority(AuthorityTables{.has_app_manifest = true}); }

  CommandAuthority(const CommandAuthority& other);
  CommandAuthority(CommandAuthority&& other) noexcept;
  CommandAuthority& operator=(const CommandAuthority& other);
  CommandAuthority& operator=(CommandAuthority&& other) noexcept;
  ~CommandAuthority() = default;

  base::Result<void> check(std::string_view command_key, const Caller& caller) const;
  base::Result<Authorization> authorize(std::string_view command_key, const Caller& caller) const;

  // Adds a capability's grants; an unresolvable permission reference, a bad
  // pattern or malformed JSON fails and changes nothing.
  base::Result<void> add_capability_json(std::string_view json);
  base::Result<void> add_capability(const Capability& capability);

  // The global scope of the module a command belongs to (the opener's URL
  // patterns for "plugin:opener|open_url"), if any.
  std::optional<Scope> global_scope(std::string_view command_key) const;
  // The keys a caller is admitted to among the allowed commands, in key order.
  std::vector<std::string> granted_keys(const Caller& caller) const;
  // A consistent copy of every table.
  AuthorityTables snapshot() const;

  friend bool operator==(const CommandAuthority& a, const CommandAuthority& b);

 private:
  mutable std::shared_mutex mutex_;
  AuthorityTables tables_;
};

}  // namespace orlix::fw::acl
