#pragma once
// Where downloaded installers wait to be started: <cache>/<identifier>/updates,
// private to the user (0700).
//   - prepare_staging_folder opens the cache folder as the user set it (a
//     link there is the user's choice), then walks each lower folder from
//     the descriptor of the one above it, creating what is missing (0700)
//     and following no link. The folder must belong to this user; its mode
//     is put back to 0700. Whatever earlier downloads left in it is removed
//     through the folder's descriptor (a link is removed, never followed).
//   - create_staged_file makes a new file in it: O_CREAT|O_EXCL|O_NOFOLLOW|
//     O_NONBLOCK, close-on-exec, 0600, so nothing that was there already is
//     reused and no open waits on what another program put there.
// Errors: "cannot prepare the update folder: <OS text>" and the like.
// Thread: any; the caller owns the descriptors.
//
// Usage:
//   ORLIX_TRY(StagingFolder folder, prepare_staging_folder(files, cache, "com.example.app"));
//   ORLIX_TRY(UniqueFd fd, create_staged_file(files, folder, "app-1.2.0-linux-x86_64"));

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "platform/files.hpp"

namespace orlix::app {

struct StagingFolder {
  platform::UniqueFd fd;
  std::string path;
};

base::Result<StagingFolder> prepare_staging_folder(platform::Files& files, const std::string& cache_folder,
                                                   std::string_view identifier);

base::Result<platform::UniqueFd> create_staged_file(platform::Files& files, const StagingFolder& folder,
                                                    const std::string& name);

// Removes a staged file again (a failed download); errors are ignored, there
// is nothing better to do with them.
void remove_staged_file(platform::Files& files, const StagingFolder& folder, const std::string& name);

}  // namespace orlix::app
