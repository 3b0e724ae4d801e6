#pragma once
// UpdateStatus: what the last update check found, and the one line of text
// Settings shows for it. The texts are the product's own, byte for byte:
// "Checking…" ends in U+2026, the Failed line carries an em dash (U+2014),
// and the Available line has no full stop because the update card uses it
// as its title.
// Pure functions; any thread.
//
// Usage:
//   UpdateStatus status = UpdateStatus::available("9.9.9");
//   update_status_line(status, "0.2.3");      // "Orlix Desktop 9.9.9 is ready"
//   update_ready_title("9.9.9");              // the same text
//   update_status_line(UpdateStatus::failed("the release feed answered HTTP 500"), "0.2.3");

#include <string>
#include <string_view>
#include <utility>

namespace orlix::update {

// The fixed product name the status lines begin with.
inline constexpr std::string_view kUpdateProductName = "Orlix Desktop";

struct UpdateStatus {
  enum class Kind { not_configured, up_to_date, checking, available, failed };
  Kind kind = Kind::checking;
  // The offered version (available) or the updater's error text (failed).
  std::string text;

  static UpdateStatus not_configured() { return {Kind::not_configured, {}}; }
  static UpdateStatus up_to_date() { return {Kind::up_to_date, {}}; }
  static UpdateStatus checking() { return {}; }
  static UpdateStatus available(std::string version) { return {Kind::available, std::move(version)}; }
  static UpdateStatus failed(std::string error) { return {Kind::failed, std::move(error)}; }
  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// own_version: the version this build carries ("0.2.3").
std::string update_status_line(const UpdateStatus& status, std::string_view own_version);

// The update card's title: the Available line for the offered version.
std::string update_ready_title(std::string_view version);

}  // namespace orlix::update
