#pragma once
// A viewer's profile folder, where its web engine keeps what it writes
// while the viewer runs: "orlix-tool-<instance id>" in the user's profile
// base "<TMPDIR or /tmp>/orlix-tools-<uid>". The launcher makes it before
// the viewer starts and removes it once the viewer has ended; a viewer
// started by hand makes its own.
//
//   - is_local_temp_dir(path): an absolute path without "." or ".."
//     components, on a local file system (platform/local_file_systems.hpp),
//     and itself and every folder above it, read without following links,
//     a real folder. Anything else, a failure to read included, is refused.
//   - prepare_tool_profile_base: the temporary folder must pass
//     is_local_temp_dir (else kProfileNeedsLocalTemp); the base in it is then
//     made private to the user (platform::prepare_private_folder: a real
//     folder, 0700, the user's own, or refused).
//   - create_tool_profile_dir(id): the base, then one new folder (0700) in
//     it; an existing folder or file of that name fails with the system's
//     text.
//   - verify_tool_profile_dir(id): the base, then the folder, read without
//     following links, must be a real folder (else kProfileNotFresh).
//   - remove_tool_profile_dir(path): the folder and everything in it,
//     removed relative to the base without ever following a link
//     (platform/remove_tree.hpp). Only a profile folder directly in the
//     base is touched.
// The temporary folder is read anew at each call, as the environment says.
// Thread: any.
//
// Usage:
//   const ToolProfileRoot root = system_tool_profile_root();
//   ORLIX_TRY(std::string profile, create_tool_profile_dir(root, id));
//   (void)remove_tool_profile_dir(root, profile);

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace orlix::tool {

inline constexpr std::string_view kToolProfilePrefix = "orlix-tool-";
inline constexpr std::string_view kToolProfileBasePrefix = "orlix-tools-";
inline constexpr std::string_view kProfileNeedsLocalTemp =
    "The isolated browser profile requires a local Linux temporary directory.";
inline constexpr std::string_view kProfileNotFresh =
    "The isolated browser profile is not a fresh local directory.";

// Where the profile folders live: the file system, the environment that
// names the temporary folder, and the user they belong to.
struct ToolProfileRoot {
  platform::Files* files = nullptr;
  platform::EnvironmentLookup env{};
  std::uint32_t uid = 0;
};

// The real file system, this process's environment and user.
ToolProfileRoot system_tool_profile_root();

bool is_local_temp_dir(platform::Files& files, std::string_view path);

// "orlix-tool-" and an instance id (tool_instance_id.hpp): 43 characters.
bool is_tool_profile_name(std::string_view name);

// The path only, nothing checked.
std::string tool_profile_base_path(const ToolProfileRoot& root);

base::Result<std::string> prepare_tool_profile_base(const ToolProfileRoot& root);
base::Result<std::string> create_tool_profile_dir(const ToolProfileRoot& root, std::string_view id);
base::Result<std::string> verify_tool_profile_dir(const ToolProfileRoot& root, std::string_view id);
base::Result<void> remove_tool_profile_dir(const ToolProfileRoot& root, const std::string& profile_folder);

}  // namespace orlix::tool
