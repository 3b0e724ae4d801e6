/*
 * Turns the gathered facts into name and value pairs, adding the header's fixed texts, and
 * flattens an absent bridge detail or link to the empty text.
 */
#include "core/shell/settings_query.hpp"

namespace orlix::shell {
namespace {

std::string flag(bool yes) { return yes ? "1" : ""; }

}  // namespace

std::vector<url::FormPair> settings_query_pairs(const SettingsFacts& facts) {
  // staadTooltip runs opposite to staadEnabled: with STAAD installed the flag is "1" and the
  // tooltip empty, without it the flag is empty and the tooltip filled.
  return {
      {"version", facts.version},
      {"origin", facts.origin},
      {"telemetry", std::string(kTelemetryLine)},
      {"update", facts.update_line},
      {"staadOn", flag(facts.bridge_on)},
      {"staadEnabled", flag(facts.staad_installed)},
      {"staadLine", facts.bridge_line},
      {"staadDetail", facts.bridge_detail.value_or("")},
      {"staadLink", facts.bridge_link.value_or("")},
      {"staadTooltip", facts.staad_installed ? "" : std::string(kStaadNotInstalled)},
      {"tokenLine", facts.token_line},
      {"tokenForget", flag(facts.token_can_forget)},
      {"tokenForgetLabel", std::string(kForgetTokenLabel)},
      {"sendDryRun", std::string(kSendDryRunGate)},
      {"sendRefreshNote", std::string(kSendRefreshNote)},
  };
}

}  // namespace orlix::shell
