#pragma once
// Whether a class key is registered on this machine: what Windows keeps
// under HKEY_CLASSES_ROOT. On Linux a registration is a folder (or any
// entry) <application id>/classes/<key components...> under the user's data
// folder ($XDG_DATA_HOME, else ~/.local/share) or one of the absolute
// $XDG_DATA_DIRS entries (default /usr/local/share:/usr/share).
//   - Each place is asked without following a final link (lstat).
//   - Only "not found" in every place means absent (ENOENT, or ENOTDIR: a
//     file where a folder of the path would be); any other failure (a
//     folder that cannot be searched, say) counts as present, so a key that
//     may exist is never taken for a missing one.
// Thread: any, as long as the lookup and Files are.
//
// Usage:
//   const std::string_view key[] = {"StaadPro.OpenSTAAD", "CLSID"};
//   bool installed = class_key_exists("com.orlix.desktop", key, process_environment(), system_files());

#include <span>
#include <string_view>

#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace orlix::platform {

bool class_key_exists(std::string_view application_id, std::span<const std::string_view> key,
                      const EnvironmentLookup& env, Files& files);

}  // namespace orlix::platform
