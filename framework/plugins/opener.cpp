/*
 * Opens addresses through the launcher once a scope admits them. Calls from the program and from
 * pages meet in one check and differ only in where the scope comes from: the program's is fetched
 * from the authority at each call, a page's arrives with its authorization.
 */
#include "framework/plugins/opener.hpp"

#include "core/url/url.hpp"
#include "framework/acl/glob.hpp"

namespace orlix::fw {

namespace {
// An entry that is no object, or has no text under "url", matches nothing in either list.
bool entry_matches(const acl::Json& entry, std::string_view url) {
  if (!entry.is_object()) return false;
  auto it = entry.find("url");
  return it != entry.end() && it->is_string() && acl::glob_match(it->get<std::string>(), url);
}
}  // namespace

bool opener_scope_allows(const acl::Scope& scope, std::string_view url) {
  // Deny entries go first, so an address matching both lists is refused.
  for (const auto& deny : scope.deny)
    if (entry_matches(deny, url)) return false;
  for (const auto& allow : scope.allow)
    if (entry_matches(allow, url)) return true;
  return false;
}

base::Result<void> Opener::open_url(std::string_view url) const {
  return open_url_in_scope(url, app_.authority().global_scope(kOpenUrlCommand));
}

base::Result<void> Opener::open_url_in_scope(std::string_view url,
                                             const std::optional<acl::Scope>& scope) const {
  // A missing scope refuses as well. The error shows the text as it was given, while the launcher
  // gets the serialised form that was matched.
  auto parsed = url::Url::parse(url);
  // Matching the serialised form means "HTTPS://x" and "https://x/" are one
  // address, and text that is no URL never reaches the launcher.
  if (!parsed || !scope || !opener_scope_allows(*scope, parsed->href()))
    return base::fail(std::string(kOpenerRefused) + std::string(url) + ".");
  return launcher_->launch(parsed->href());
}

base::Result<PluginStart> OpenerPlugin::initialize(AppHandle& app) {
  if (!app.manage(std::make_shared<Opener>(launcher_, app)))
    return base::fail("The opener plugin was added twice.");
  return PluginStart::go_on;
}

void OpenerPlugin::on_invoke(Invoke& call) {
  if (call.command != kOpenUrlCommand) {
    Plugin::on_invoke(call);
    return;
  }
  auto url = call.args.get<std::string>("url");
  if (!url) {
    call.responder.reject(url.error().message);
    return;
  }
  // Two layers: the outer result fails on an unusable argument, the inner optional is empty when
  // none was given. Even an empty text counts as given and is rejected.
  auto with = call.args.get_optional<std::string>("with");
  if (!with) {
    call.responder.reject(with.error().message);
    return;
  }
  if (*with) {
    call.responder.reject(invalid_args_message(call.args.command(), "with",
                                               "opening with a chosen program is not supported"));
    return;
  }
  auto opened = call.app.state<Opener>()->open_url_in_scope(*url, call.authorization.global_scope);
  if (opened) {
    call.responder.resolve(nullptr);
  } else {
    call.responder.reject(opened.error().message);
  }
}

}  // namespace orlix::fw
