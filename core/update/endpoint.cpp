/*
 * Fills an endpoint's placeholders one kind at a time, then judges the finished text, because a
 * filled-in value can itself break the address.
 */
#include "core/update/endpoint.hpp"

#include <utility>

#include "core/url/url.hpp"

namespace orlix::update {
namespace {

// The search resumes after the inserted value, so a value that contains its own placeholder is not
// expanded again and the loop ends.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

bool is_https_address(std::string_view text) {
  auto parsed = url::Url::parse(text);
  // A relative address such as latest.json and a plain http one both stop here.
  if (!parsed || parsed->scheme() != "https") return false;
  const url::HostKind host = parsed->host_kind();
  return host != url::HostKind::none && host != url::HostKind::empty;
}

base::Result<std::string> fill_endpoint(std::string_view endpoint, const EndpointValues& values) {
  std::string filled(endpoint);
  replace_all(filled, "{current_version}", values.current_version);
  replace_all(filled, "{target}", values.target);
  replace_all(filled, "{arch}", values.arch);
  replace_all(filled, "{bundle_type}", values.bundle_type);
  if (!is_https_address(filled)) return base::fail("a release feed address is not an https address with a host");
  return filled;
}

}  // namespace orlix::update
