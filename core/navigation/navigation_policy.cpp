#include "core/navigation/navigation_policy.hpp"

#include <optional>

#include "core/base/white_space.hpp"
#include "core/url/url.hpp"

namespace orlix::navigation {
namespace {

std::optional<std::uint16_t> effective_port(const url::Url& u) {
  if (auto port = u.port_number()) return port;
  return url::default_port(u.scheme());
}

bool same_origin(const url::Url& a, const url::Url& b) {
  // Compared as parts rather than through Url::origin(): that is opaque for
  // every scheme without a tuple origin, and two opaque origins never match.
  return a.scheme() == b.scheme() && a.hostname() == b.hostname() && effective_port(a) == effective_port(b);
}

bool is_local_page_origin(const url::Url& u, const NavigationRules& rules) {
  return u.scheme() == rules.local_page_scheme && u.hostname() == rules.local_page_host && !u.port_number();
}

// A blob: address names the origin of the document that made it. Any frame
// with a user gesture can send the top window to a blob of its own making,
// and a foreign document must never fill the main window (it would get the
// bridge object), so only the web application's and the local pages' own
// blobs are shown.
NavigationVerdict judge_blob(const url::Url& blob, std::string_view origin, const NavigationRules& rules) {
  auto maker = url::Url::parse(blob.pathname());
  if (!maker) return NavigationVerdict::deny;
  if (is_local_page_origin(*maker, rules)) return NavigationVerdict::allow;
  auto home = url::Url::parse(origin);
  if (home && same_origin(*maker, *home)) return NavigationVerdict::allow;
  return NavigationVerdict::deny;
}

bool is_handed_to_system(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

NavigationVerdict judge(const url::Url& target, std::string_view trimmed, std::string_view origin,
                        const NavigationRules& rules, NavigationStarter starter) {
  const NavigationVerdict own_pages =
      starter == NavigationStarter::shell ? NavigationVerdict::allow : NavigationVerdict::deny;
  if (trimmed == "about:blank") return NavigationVerdict::allow;
  const std::string_view scheme = target.scheme();
  if (scheme == kLinkScheme) return NavigationVerdict::deny;
  if (scheme == "blob") return judge_blob(target, origin, rules);
  if (scheme == "asset") return NavigationVerdict::allow;
  if (scheme == rules.local_page_scheme) return own_pages;
  const std::string host = target.hostname();
  if (host == rules.local_page_host) return own_pages;

  auto home = url::Url::parse(origin);
  if (!home) return NavigationVerdict::deny;
  if (same_origin(target, *home)) return NavigationVerdict::allow;

  if (is_handed_to_system(scheme)) {
    if (host == rules.sign_in_host || target.pathname().starts_with(kAuthorizePathPrefix))
      return NavigationVerdict::external_sign_in;
    return NavigationVerdict::external;
  }
  return NavigationVerdict::deny;
}

}  // namespace

NavigationDecision decide_navigation(std::string_view address, std::string_view origin,
                                     const NavigationRules& rules, NavigationStarter starter) {
  const std::string_view trimmed = base::trim_white_space(address);
  auto target = url::Url::parse(trimmed);
  if (!target) return {};
  return {judge(*target, trimmed, origin, rules, starter), target->href()};
}

NavigationVerdict classify_navigation(std::string_view address, std::string_view origin,
                                      const NavigationRules& rules, NavigationStarter starter) {
  return decide_navigation(address, origin, rules, starter).verdict;
}

std::string_view verdict_name(NavigationVerdict verdict) {
  switch (verdict) {
    case NavigationVerdict::allow: return "allow";
    case NavigationVerdict::external: return "external";
    case NavigationVerdict::external_sign_in: return "external sign-in";
    case NavigationVerdict::deny: return "deny";
  }
  return "deny";
}

}  // namespace orlix::navigation
