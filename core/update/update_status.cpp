/*
 * Turns an update status into the one line of text shown for it. Each kind returns from its own
 * case, and the available case delegates to update_ready_title, so the status line and the card
 * title cannot drift apart.
 */
#include "core/update/update_status.hpp"

namespace orlix::update {

std::string update_status_line(const UpdateStatus& status, std::string_view own_version) {
  using Kind = UpdateStatus::Kind;
  switch (status.kind) {
    case Kind::not_configured:
      return "Automatic updates are not configured for this build. "
             "Check the download page for a newer installer.";
    case Kind::up_to_date:
      return std::string(kUpdateProductName) + " " + std::string(own_version) + " is up to date.";
    case Kind::checking:
      return "Checking\u2026";
    case Kind::available:
      return update_ready_title(status.text);
    case Kind::failed:
      return "The update check failed \u2014 " + status.text +
             ". Try again, or check the download page for a newer installer.";
  }
  // Reached only if kind holds a value outside the enumerators, as each case above returns.
  return {};
}

std::string update_ready_title(std::string_view version) {
  return std::string(kUpdateProductName) + " " + std::string(version) + " is ready";
}

}  // namespace orlix::update
