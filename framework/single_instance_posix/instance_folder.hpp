#pragma once
// The private per-user folder that holds the single-instance lock and socket.
//
//   <XDG_RUNTIME_DIR>/<app id>            when XDG_RUNTIME_DIR is an absolute path
//   <TMPDIR or /tmp>/<app id>-<uid>       otherwise (no login session: a root
//                                         shell, a container, a CI runner)
//
// Guarantees: the folder exists on return, is a real folder (not a link),
// belongs to this user and has mode 0700; a folder of ours with a wider mode
// is narrowed, anyone else's is refused. The fallback lives in a shared
// folder, so those checks are what keep another user from planting a socket
// there: a name taken by someone else fails instead of being used.
// Errors: a sentence naming the folder, or the app id when it cannot be a
// single path element.
// Thread: any.
//
// Usage:
//   const auto env = platform::process_environment();
//   ORLIX_TRY(std::string folder, prepare_instance_folder(env, "org.example.app", ::getuid()));
//   const std::string socket_path = folder + "/instance.sock";

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "platform/folders.hpp"

namespace orlix::fw::single_instance_posix {

// Letters, digits, '.', '-', '_'; not "." or ".."; at most 64 bytes.
bool is_valid_app_id(std::string_view app_id);

// The path only, nothing touched on disk.
base::Result<std::string> instance_folder_path(const platform::EnvironmentLookup& env,
                                               std::string_view app_id, uid_t uid);

// Resolves, creates and checks the folder.
base::Result<std::string> prepare_instance_folder(const platform::EnvironmentLookup& env,
                                                  std::string_view app_id, uid_t uid);

}  // namespace orlix::fw::single_instance_posix
