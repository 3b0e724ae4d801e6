#include "framework/acl/url_pattern.hpp"

#include "framework/acl/glob.hpp"

namespace orlix::fw::acl {
namespace {

base::Result<UrlPattern> refuse(std::string_view text, std::string_view why) {
  return base::fail("The URL pattern \"" + std::string(text) + "\" " + std::string(why));
}

}  // namespace

base::Result<UrlPattern> UrlPattern::parse(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return refuse(text, "is not a URL: " + parsed.error().message);
  const url::Url& u = *parsed;
  if (u.origin().opaque) return refuse(text, "has no origin of its own.");
  if (u.has_credentials()) return refuse(text, "must not hold a user name or password.");
  if (u.query() || u.fragment()) return refuse(text, "must not hold a query or a fragment.");
  // A '*' in the host would be taken literally by the URL parser; refuse it
  // rather than let someone believe it widens the pattern.
  if (u.hostname().find('*') != std::string::npos || u.scheme().find('*') != std::string_view::npos)
    return refuse(text, "must name its scheme and host exactly, without '*'.");
  UrlPattern p;
  p.text_ = std::string(text);
  p.scheme_ = std::string(u.scheme());
  p.host_ = u.hostname();
  p.port_ = u.port();
  p.path_glob_ = u.pathname();
  return p;
}

bool UrlPattern::matches(const url::Url& page) const {
  // Scheme, host and port as the parser normalised them (lower case, default
  // port dropped, IDNA applied): text prefixes would let look-alikes through.
  return page.scheme() == scheme_ && page.hostname() == host_ && page.port() == port_ &&
         glob_match(path_glob_, page.pathname());
}

}  // namespace orlix::fw::acl
