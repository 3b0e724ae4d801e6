/*
 * Builds a viewer's addresses and decides which requests and navigations may reach its page. The
 * addresses come first: their scheme form goes into the state that serve_tool_protocol compares
 * requests with, and their origin into the navigation gate. Serving keeps no memory of earlier
 * requests, while the gate moves its state forward and never back.
 */
#include "core/tool/tool_protocol.hpp"

namespace orlix::tool {

ToolAddresses make_tool_addresses(std::string_view instance_id) {
  ToolAddresses at;
  at.scheme = std::string(kToolSchemePrefix) + std::string(instance_id);
  at.origin = at.scheme + "://localhost";
  at.page = at.origin + std::string(kToolPagePath);
  at.scheme_form = at.origin;
  return at;
}

bool is_tool_page_request(std::string_view method, std::string_view uri, std::string_view origin) {
  // Equal length, prefix and remainder together mean exact equality, without building the joined
  // string. The length test also keeps substr in range.
  return method == "GET" && uri.size() == origin.size() + kToolPagePath.size() && uri.starts_with(origin) &&
         uri.substr(origin.size()) == kToolPagePath;
}

ToolProtocolResponse serve_tool_protocol(const ToolProtocolState& state, std::string_view webview_label,
                                         std::string_view method, std::string_view uri) {
  const bool accepted = webview_label == kToolViewerLabel && is_tool_page_request(method, uri, state.scheme_form);
  ToolProtocolResponse response;
  response.status = accepted ? 200 : 403;
  response.headers = {
      {"Content-Type", accepted ? "text/html; charset=utf-8" : "text/plain; charset=utf-8"},
      {"Content-Security-Policy", std::string(kToolContentSecurityPolicy)},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
      {"Referrer-Policy", "no-referrer"},
  };
  response.body = accepted && state.page ? *state.page : std::string(kResourceRefused);
  return response;
}

bool ToolNavigationGate::check_tool_navigation(std::string_view url) {
  if (url == "about:blank") {
    std::uint8_t expected = kNothing;
    // Succeeds only from kNothing. A refused second about:blank changes nothing, so the page
    // navigation is still available.
    return state_.compare_exchange_strong(expected, kBlankAdmitted);
  }
  // Spent before the address is looked at, so a wrong address uses up the one chance too. As the
  // exchange is atomic, of two simultaneous calls only one gets past it.
  if (state_.exchange(kPageUsed) == kPageUsed) return false;
  return url.size() == origin_.size() + kToolPagePath.size() && url.starts_with(origin_) &&
         url.substr(origin_.size()) == kToolPagePath;
}

}  // namespace orlix::tool
