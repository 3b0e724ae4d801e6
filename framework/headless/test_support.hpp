/*
 * Fills an AuthorityTables value by hand and moves it into the CommandAuthority that the returned
 * AppContext carries. kRemoteUrl falls under the pattern of the remote grant and kLocalUrl does
 * not, so a test can send one command from either kind of page.
 */
#pragma once
// Test-only helpers: an application context whose authority grants the local
// windows "main" and "settings" the event and window commands and the
// application's "echo"/"slow" commands, and grants "echo" to the remote page
// https://app.example.com/* in "main" only.

#include <string>
#include <vector>

#include "framework/acl/resolved.hpp"
#include "framework/context/app_context.hpp"

namespace orlix::fw::testing {

inline constexpr const char* kLocalUrl = "app://pages.invalid/index.html";
inline constexpr const char* kRemoteUrl = "https://app.example.com/workspace";

inline acl::ResolvedGrant local_grant(std::vector<std::string> windows) {
  acl::ResolvedGrant g;
  g.context = acl::ExecutionContext::local_pages();
  // The parse result is dereferenced without a check, so each label passed in must be a valid
  // pattern.
  for (const auto& w : windows) g.windows.push_back(*acl::LabelPattern::parse(w));
  return g;
}

inline AppContext test_context() {
  acl::AuthorityTables t;
  t.has_app_manifest = true;
  auto local = local_grant({"main", "settings"});
  // Each key gets its own copy of the same grant. "plugin:path|join" is admitted here although
  // handle_core_module() answers the path module with "not implemented".
  for (const char* key :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
        "plugin:window|close", "plugin:window|hide", "plugin:window|show", "plugin:window|set_focus",
        "plugin:window|inner_size", "plugin:window|scale_factor", "plugin:window|is_fullscreen",
        "plugin:window|get_all_windows", "plugin:window|is_decorated", "plugin:window|is_maximizable",
        "plugin:window|theme", "plugin:window|current_monitor", "plugin:window|monitor_from_point",
        "plugin:window|cursor_position", "plugin:path|join", "plugin:opener|open_url",
        "plugin:dialog|message", "echo", "slow", "strict"})
    t.allowed_commands[key].push_back(local);
  acl::ResolvedGrant remote;
  remote.context = acl::ExecutionContext::remote_pages(*acl::UrlPattern::parse("https://app.example.com/*"));
  remote.windows.push_back(*acl::LabelPattern::parse("main"));
  // Joins the local grant the loop already stored, so "echo" is the one key with grants for both
  // contexts.
  t.allowed_commands["echo"].push_back(remote);
  t.global_scopes["opener"] = acl::Scope{{acl::Json{{"url", "https://*"}}, acl::Json{{"url", "mailto:*"}}}, {}};
  AppContext context;
  context.config.product_name = "Test App";
  context.config.version = "1.2.3";
  context.config.identifier = "org.example.test";
  // The tables are moved from here on, so grants have to be added above this line.
  context.authority = acl::CommandAuthority(std::move(t));
  return context;
}

}  // namespace orlix::fw::testing
