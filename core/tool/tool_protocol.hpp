#pragma once
// The viewer's private origin and what may reach it.
//
// Addresses: each viewer instance has a scheme of its own, "orlix-tool-"
// + the 32-digit instance id. The web engine cannot serve a private scheme
// in an https form, so the origin is the scheme form itself,
// "<scheme>://localhost" (a secure context), and the one page is the
// origin + "/tool.html".
//
//   is_tool_page_request(method, uri, origin): the method is exactly "GET"
//     and the uri is exactly origin + "/tool.html" (no query, no fragment,
//     same letter case).
//   serve_tool_protocol: 200 with the page for the page request of the
//     viewer's web view ("isolated-tool"), 403 "Resource refused." for
//     anything else; both carry the same five headers, in order.
//   ToolNavigationGate: about:blank only as the very first navigation; then
//     exactly one other navigation, which is admitted only when it is the
//     page; everything after it is refused. One atomic state byte.
// Pure apart from the gate's state; any thread.
//
// Usage:
//   const ToolAddresses at = make_tool_addresses(id);
//   ToolNavigationGate gate(at.origin);
//   gate.check_tool_navigation("about:blank");   // true once
//   auto reply = serve_tool_protocol({at.scheme_form, page}, label, "GET", url);

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlix::tool {

inline constexpr std::string_view kToolViewerLabel = "isolated-tool";
inline constexpr std::string_view kToolSchemePrefix = "orlix-tool-";
inline constexpr std::string_view kToolPagePath = "/tool.html";
inline constexpr std::string_view kResourceRefused = "Resource refused.";
inline constexpr std::string_view kNoNativeCommands = "The tool viewer has no native commands.";
inline constexpr std::string_view kToolContentSecurityPolicy =
    "default-src 'none'; base-uri 'none'; object-src 'none'; frame-src 'none'; form-action 'none'; "
    "script-src 'unsafe-inline' blob: data: 'wasm-unsafe-eval'; worker-src blob: data:; "
    "style-src 'unsafe-inline'; img-src data: blob:; font-src data:; connect-src blob: data:";
static_assert(kToolContentSecurityPolicy.size() == 264);

struct ToolAddresses {
  std::string scheme;       // "orlix-tool-<id>"
  std::string origin;       // "<scheme>://localhost"
  std::string page;         // origin + "/tool.html"
  std::string scheme_form;  // how the scheme handler sees the origin: the origin itself
};

ToolAddresses make_tool_addresses(std::string_view instance_id);

bool is_tool_page_request(std::string_view method, std::string_view uri, std::string_view origin);

struct ToolProtocolState {
  std::string scheme_form;
  std::shared_ptr<const std::string> page;
};

struct ToolProtocolResponse {
  int status = 403;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

ToolProtocolResponse serve_tool_protocol(const ToolProtocolState& state, std::string_view webview_label,
                                         std::string_view method, std::string_view uri);

class ToolNavigationGate {
 public:
  explicit ToolNavigationGate(std::string origin) : origin_(std::move(origin)) {}
  bool check_tool_navigation(std::string_view url);

 private:
  static constexpr std::uint8_t kNothing = 0;
  static constexpr std::uint8_t kBlankAdmitted = 1;
  static constexpr std::uint8_t kPageUsed = 2;
  std::string origin_;
  std::atomic<std::uint8_t> state_{kNothing};
};

}  // namespace orlix::tool
