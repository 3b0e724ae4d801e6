#pragma once
// The main window's navigation policy: every address its web view is about to
// open is judged here, before anything is fetched.
//   - classify_navigation answers one of four verdicts; the first rule that
//     applies decides: unparseable -> deny; exactly "about:blank" -> allow;
//     the program's own link scheme -> deny (never handed to the system);
//     "blob" -> allow only when the origin inside it is the given origin or
//     the local-page origin (embedded-page scheme and local-page host), deny
//     otherwise; "asset" -> allow; the embedded-page scheme, and the
//     local-page host (any scheme) -> allow when the shell itself started
//     the navigation, deny when a page did (a page could otherwise dress the
//     window in the shell's own pages with texts of its choosing in the
//     address); an origin that does not parse -> deny; the
//     same origin (default ports filled in) -> allow; http, https, mailto and
//     tel -> external, or external sign-in for the identity provider's host
//     or an "/auth/v1/authorize" path; anything else -> deny.
//   - decide_navigation also gives the serialised URL that was judged: that
//     text, not the raw address, is what may be handed to the system, so
//     what is opened is exactly what was allowed out.
// The local-page scheme and host are the framework's; callers pass them in
// so this layer stays free of it.
// Pure functions; any thread; no errors.
//
// Usage:
//   NavigationRules rules{.local_page_scheme = "app", .local_page_host = "pages.invalid"};
//   auto d = decide_navigation(address, origin, rules, NavigationStarter::page);
//   if (d.verdict == NavigationVerdict::external) open_in_browser(d.url);
//   return d.verdict == NavigationVerdict::allow;

#include <string>
#include <string_view>

namespace orlix::navigation {

#ifndef ORLIX_SIGN_IN_HOST
#define ORLIX_SIGN_IN_HOST "accounts.google.com"
#endif

// The identity provider's sign-in host, fixed at build time.
inline constexpr std::string_view kSignInHost = ORLIX_SIGN_IN_HOST;
inline constexpr std::string_view kAuthorizePathPrefix = "/auth/v1/authorize";
inline constexpr std::string_view kLinkScheme = "orlix";

enum class NavigationVerdict { allow, external, external_sign_in, deny };

// Who started a navigation: a page (a link, a form, a script, a redirect),
// or the shell through its own load call, which no page can reach.
enum class NavigationStarter { page, shell };

struct NavigationRules {
  std::string_view local_page_scheme;
  std::string_view local_page_host;
  std::string_view sign_in_host = kSignInHost;
};

struct NavigationDecision {
  NavigationVerdict verdict = NavigationVerdict::deny;
  // The parsed address, serialised; empty when it did not parse.
  std::string url;
};

NavigationDecision decide_navigation(std::string_view address, std::string_view origin,
                                     const NavigationRules& rules,
                                     NavigationStarter starter = NavigationStarter::page);

NavigationVerdict classify_navigation(std::string_view address, std::string_view origin,
                                      const NavigationRules& rules,
                                      NavigationStarter starter = NavigationStarter::page);

std::string_view verdict_name(NavigationVerdict verdict);

}  // namespace orlix::navigation
