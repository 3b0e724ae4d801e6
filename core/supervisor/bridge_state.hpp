#pragma once
// BridgeState: what the STAAD bridge is doing, as the tray, the Settings
// window and desktop_settings tell it.
//   - line(): Off "Off"; Starting "Starting…"; Connected "Connected · file ·
//     version" (U+00B7 between spaces); NoModelOpen "STAAD.Pro is not
//     running — open a model" (U+2014); NoToken "No token — set one up";
//     Failed "The bridge failed to start".
//   - detail(): the message of Failed, nothing for every other state.
//   - link(): the link text "set one up" of NoToken, nothing otherwise. No
//     code path makes NoToken; it exists so that the Settings page's link
//     has a state to belong to.
//   - on(): every state but Off.
//   - Two states are equal when they are the same kind and, for Connected,
//     have the same file and version and, for Failed, the same message.
// classify_bridge_exit turns what a dead serve process left on its standard
// error into NoModelOpen or Failed: the first line (split at LF, CR LF
// counting as one break) that is not blank once Unicode white space is
// trimmed decides; one starting with either no-model sentence gives
// NoModelOpen, any other Failed with the trimmed line, none at all Failed
// "the bridge stopped without saying why". It never fails.
// Pure values; any thread.
//
// Usage:
//   BridgeState state = BridgeState::connected("frame.std", "2024");
//   tray.set_status(state.line());
//   if (state == classify_bridge_exit(stderr_text)) ...

#include <optional>
#include <string>
#include <string_view>

namespace orlix::supervisor {

enum class BridgeStateKind { off, starting, connected, no_model_open, no_token, failed };

class BridgeState {
 public:
  BridgeState() = default;  // Off

  static BridgeState off() { return {}; }
  static BridgeState starting() { return BridgeState(BridgeStateKind::starting, {}, {}); }
  static BridgeState connected(std::string file, std::string staad_version) {
    return BridgeState(BridgeStateKind::connected, std::move(file), std::move(staad_version));
  }
  static BridgeState no_model_open() { return BridgeState(BridgeStateKind::no_model_open, {}, {}); }
  static BridgeState no_token() { return BridgeState(BridgeStateKind::no_token, {}, {}); }
  static BridgeState failed(std::string message) {
    return BridgeState(BridgeStateKind::failed, std::move(message), {});
  }

  BridgeStateKind kind() const { return kind_; }
  bool on() const { return kind_ != BridgeStateKind::off; }
  // Starting or Connected: the states in which the serve process is used.
  bool running() const { return kind_ == BridgeStateKind::starting || kind_ == BridgeStateKind::connected; }
  const std::string& file() const { return first_; }            // Connected
  const std::string& staad_version() const { return second_; }  // Connected
  const std::string& message() const { return first_; }         // Failed

  std::string line() const;
  std::optional<std::string> detail() const;
  std::optional<std::string> link() const;

  friend bool operator==(const BridgeState&, const BridgeState&) = default;

 private:
  BridgeState(BridgeStateKind kind, std::string first, std::string second)
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

  BridgeStateKind kind_ = BridgeStateKind::off;
  std::string first_;   // Connected: file; Failed: message
  std::string second_;  // Connected: version
};

inline constexpr std::string_view kNotRunningSentence = "STAAD.Pro is not running on this machine";
inline constexpr std::string_view kNoModelSentence = "STAAD.Pro is running with no model open";
inline constexpr std::string_view kStoppedWithoutSaying = "the bridge stopped without saying why";
// The message of Failed for a serve process that still runs but gave no
// answer in time.
inline constexpr std::string_view kNotAnswering = "the bridge is running but did not answer";

BridgeState classify_bridge_exit(std::string_view text);

}  // namespace orlix::supervisor
