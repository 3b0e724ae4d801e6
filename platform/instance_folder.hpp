#pragma once
// Private per-user folders in places other users can reach.
//
// prepare_private_folder(files, path, uid): the folder exists on return, is
// a real folder (not a link), belongs to `uid` and has mode 0700; a folder
// of ours with a wider mode is narrowed, anyone else's is refused. Only the
// last component is created. In a shared folder (/tmp) those checks are
// what keep another user from planting files there: a name taken by
// someone else fails instead of being used.
//
// The single-instance folder, which holds the single-instance lock and
// socket and the tool viewers' slot locks:
//
//   <XDG_RUNTIME_DIR>/<app id>            when XDG_RUNTIME_DIR is an absolute path
//   <TMPDIR or /tmp>/<app id>-<uid>       otherwise (no login session: a root
//                                         shell, a container, a CI runner)
//
// Errors: a sentence naming the folder, or the app id when it cannot be a
// single path element.
// Thread: any.
//
// Usage:
//   const auto env = platform::process_environment();
//   ORLIX_TRY(std::string folder, prepare_instance_folder(env, "org.example.app", ::getuid()));
//   const std::string socket_path = folder + "/instance.sock";
//   ORLIX_TRY(std::string profiles, prepare_private_folder(system_files(), "/tmp/app-1000", ::getuid()));

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace orlix::platform {

base::Result<std::string> prepare_private_folder(Files& files, const std::string& folder, uid_t uid);

// Letters, digits, '.', '-', '_'; not "." or ".."; at most 64 bytes.
bool is_valid_app_id(std::string_view app_id);

// The path only, nothing touched on disk.
base::Result<std::string> instance_folder_path(const EnvironmentLookup& env, std::string_view app_id, uid_t uid);

// Resolves, creates and checks the folder.
base::Result<std::string> prepare_instance_folder(const EnvironmentLookup& env, std::string_view app_id,
                                                  uid_t uid);

}  // namespace orlix::platform
