#pragma once
// Opening addresses in the system's default handler (the browser for http and
// https). Every address, from a page or from the program, is first parsed
// and checked against the opener's global scope: a deny entry refuses it, an
// allow entry ({"url": "<glob>"}, "*" matching any run of characters) admits
// it, anything else is refused. The launcher never goes through a shell.
//
// Usage:
//   builder.plugin(std::make_unique<OpenerPlugin>(launcher));
//   ORLIX_TRY_VOID(app.state<Opener>()->open_url("https://example.com/download"));
//
// Any thread. Errors: kOpenerRefused plus the address, a parse failure, or the
// launcher's failure.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/acl/permission.hpp"
#include "framework/app/app.hpp"

namespace orlix::fw {

inline constexpr std::string_view kOpenerRefused = "The opener is not allowed to open ";
inline constexpr std::string_view kOpenUrlCommand = "plugin:opener|open_url";

// The system's default-handler launcher (g_app_info_launch_default_for_uri on
// Linux; recorded in tests).
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  virtual base::Result<void> launch(std::string_view url) = 0;
};

// Whether the scope admits the URL text (already serialised); the entries'
// "url" patterns are matched as acl::glob_match does.
bool opener_scope_allows(const acl::Scope& scope, std::string_view url);

class Opener {
 public:
  Opener(std::shared_ptr<UrlLauncher> launcher, AppHandle app)
      : launcher_(std::move(launcher)), app_(std::move(app)) {}
  // Checked against the global scope the authority holds for the opener.
  base::Result<void> open_url(std::string_view url) const;
  // Checked against the given scope (what the authority handed a page call).
  base::Result<void> open_url_in_scope(std::string_view url, const std::optional<acl::Scope>& scope) const;

 private:
  std::shared_ptr<UrlLauncher> launcher_;
  AppHandle app_;
};

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(std::shared_ptr<UrlLauncher> launcher) : launcher_(std::move(launcher)) {}
  std::string_view name() const override { return "opener"; }
  base::Result<PluginStart> initialize(AppHandle& app) override;
  // open_url {url, with?}; "with" (a program of the page's choosing) is refused.
  void on_invoke(Invoke& call) override;

 private:
  std::shared_ptr<UrlLauncher> launcher_;
};

}  // namespace orlix::fw
