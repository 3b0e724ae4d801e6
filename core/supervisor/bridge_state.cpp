/*
 * Turns a bridge state into the texts shown for it, and a dead bridge's error output back into a
 * state. The two stored strings have no meaning of their own: the kind decides whether the first
 * is a file or a message.
 */
#include "core/supervisor/bridge_state.hpp"

#include "core/base/white_space.hpp"

namespace orlix::supervisor {

std::string BridgeState::line() const {
  switch (kind_) {
    case BridgeStateKind::off: return "Off";
    case BridgeStateKind::starting: return "Starting\u2026";
    case BridgeStateKind::connected: return "Connected \u00B7 " + first_ + " \u00B7 " + second_;
    case BridgeStateKind::no_model_open: return "STAAD.Pro is not running \u2014 open a model";
    case BridgeStateKind::no_token: return "No token \u2014 set one up";
    case BridgeStateKind::failed: return "The bridge failed to start";
  }
  return "Off";
}

std::optional<std::string> BridgeState::detail() const {
  if (kind_ == BridgeStateKind::failed) return first_;
  return std::nullopt;
}

std::optional<std::string> BridgeState::link() const {
  if (kind_ == BridgeStateKind::no_token) return "set one up";
  return std::nullopt;
}

BridgeState classify_bridge_exit(std::string_view text) {
  // A CR before the LF is white space, so trimming each line takes it off.
  std::size_t start = 0;
  // The test is <= so that an empty text still gets one pass. The last line sets start to size +
  // 1, which ends the loop.
  while (start <= text.size()) {
    // Without a further LF, find gives npos and the min makes the line end with the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = base::trim_white_space(text.substr(start, end - start));
    if (!line.empty()) {
      if (line.starts_with(kNotRunningSentence) || line.starts_with(kNoModelSentence)) {
        return BridgeState::no_model_open();
      }
      return BridgeState::failed(std::string(line));
    }
    start = end + 1;
  }
  return BridgeState::failed(std::string(kStoppedWithoutSaying));
}

}  // namespace orlix::supervisor
