#pragma once
// The Settings window's address query: the fifteen pairs, in their fixed
// order, that give the page everything it shows at first. A flag is "1" for
// yes and the empty text for no; a text that does not apply is empty. The
// page shows a missing or empty value as the empty text, so the order and
// the empty values are the whole contract.
// Pure; any thread.
//
// Usage:
//   std::string query = url::serialize_form_urlencoded(settings_query_pairs(facts));
//   window_url = base + "settings.html?" + query;

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.hpp"

namespace orlix::shell {

inline constexpr std::string_view kTelemetryLine =
    "This app sends nothing anywhere except to Orlix and to its own update check.";
inline constexpr std::string_view kStaadNotInstalled = "STAAD.Pro is not installed on this machine.";
inline constexpr std::string_view kForgetTokenLabel = "Forget token";
inline constexpr std::string_view kSendDryRunGate = "Run a dry run first";
inline constexpr std::string_view kSendRefreshNote =
    "A dry run of a refresh reads the sheet, so it needs a token.";

// What the window shows, gathered by its opener.
struct SettingsFacts {
  std::string version;
  std::string origin;
  std::string update_line;
  bool staad_installed = false;
  bool bridge_on = false;
  std::string bridge_line;
  std::optional<std::string> bridge_detail{};  // a failed bridge's message
  std::optional<std::string> bridge_link{};    // the missing token's link text
  std::string token_line;
  bool token_can_forget = false;
};

std::vector<url::FormPair> settings_query_pairs(const SettingsFacts& facts);

}  // namespace orlix::shell
