#pragma once
// The user's folders after the XDG Base Directory rules.
//   - config, data, cache: the XDG_*_HOME variable when it holds an absolute
//     path; an unset, empty or relative value is ignored and the default
//     under $HOME is used (.config, .local/share, .cache). With HOME unset or
//     relative as well, the folder is unknown: an error.
//   - runtime: XDG_RUNTIME_DIR when absolute, otherwise an error. There is
//     no fallback folder: a per-user folder under a shared temporary folder
//     is not private to the user the way the runtime folder is, and the
//     callers (the single-instance socket) rely on that.
//   - temp: TMPDIR when absolute, otherwise "/tmp". Never fails.
// Values are returned as given, without trailing slashes ("/" stays "/");
// nothing is created or checked on disk.
// The environment comes through a lookup, so tests pass a table instead of
// changing the process's environment.
// Thread: any, as long as the lookup is.
//
// Usage:
//   const EnvironmentLookup env = process_environment();
//   ORLIX_TRY(std::string config, config_folder(env));
//   const std::string settings = config + "/orlix/desktop.json";

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::platform {

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// This process's environment, read at each lookup.
EnvironmentLookup process_environment();

base::Result<std::string> config_folder(const EnvironmentLookup& env);
base::Result<std::string> data_folder(const EnvironmentLookup& env);
base::Result<std::string> cache_folder(const EnvironmentLookup& env);
base::Result<std::string> runtime_folder(const EnvironmentLookup& env);
std::string temp_folder(const EnvironmentLookup& env);

}  // namespace orlix::platform
