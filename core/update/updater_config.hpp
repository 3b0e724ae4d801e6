#pragma once
// Whether the application's `updater` configuration entry can drive update
// checks at all. A build ships with an empty key, which this reports as
// unusable, so the shell says "not configured" and never reaches the
// network.
// Pure function; any thread.
//
// Usage:
//   if (!updater_config_usable(app.config().plugin_settings("updater"))) return UpdateStatus::not_configured();

#include <nlohmann/json.hpp>

namespace orlix::update {

// True only when the entry exists, its `pubkey` is a string that is not
// blank (Unicode white space trimmed), and its `endpoints` is a non-empty
// array of which every element is an absolute https address with a host.
bool updater_config_usable(const nlohmann::ordered_json* entry);

}  // namespace orlix::update
