#pragma once
// Event names: non-empty, made only of ASCII letters, digits and "-", "/",
// ":", "_" ("app://state-changed", "update_line"). Window labels follow the
// same rule, so a label can be an event target.
//
// Usage:
//   ORLIX_TRY_VOID(check_event_name(name));   // error text: kInvalidEventName
//
// Pure; any thread.

#include <string_view>

#include "core/base/error.hpp"

namespace orlix::fw {

inline constexpr std::string_view kInvalidEventName =
    "Event names may contain only letters, digits and \"-\", \"/\", \":\", \"_\".";
inline constexpr std::string_view kInvalidLabel =
    "Labels may contain only letters, digits and \"-\", \"/\", \":\", \"_\".";

bool is_valid_event_name(std::string_view name);
base::Result<void> check_event_name(std::string_view name);
base::Result<void> check_label(std::string_view label);

}  // namespace orlix::fw
