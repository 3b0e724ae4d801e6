/*
 * Prepares an empty, private folder for downloads and creates or removes single files in it.
 * prepare_staging_folder must come first: it opens three levels, each through the descriptor of
 * the one above, checks and empties the last, and returns its descriptor with its path. The other
 * two functions work relative to that descriptor, so they keep to the folder that was checked even
 * if the path is later renamed or replaced.
 */
#include "app/updater/staging_folder.hpp"

#include <unistd.h>

#include <cerrno>

namespace orlix::app {
namespace {

constexpr unsigned kPrivateFolder = 0700;
constexpr std::string_view kUpdatesFolder = "updates";

base::Error folder_error(const platform::OsError& error) {
  return base::Error{"cannot prepare the update folder: " + platform::os_error_text(error.code)};
}

// Keeps the identifier to a single level below the cache folder: "com.example.app" passes, while
// "", "..", and "../x" do not. A NUL is refused because system calls would end the name there.
bool is_one_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

platform::OsResult<platform::UniqueFd> open_folder_at(platform::Files& files, int dir, const std::string& name,
                                                      bool follow) {
  return files.open_at(dir, name, {.access = platform::Access::read, .directory = true, .no_follow = !follow});
}

// Opens the folder `name` under `dir`, making it first when it is missing.
base::Result<platform::UniqueFd> open_or_make_folder(platform::Files& files, int dir, const std::string& name,
                                                     bool follow) {
  // Making first and accepting EEXIST leaves no gap between a check and the creation. EEXIST may
  // also mean a file or a link has that name; the open below then decides.
  if (auto made = files.mkdir_at(dir, name, kPrivateFolder); !made && made.error().code != EEXIST) {
    return std::unexpected(folder_error(made.error()));
  }
  auto opened = open_folder_at(files, dir, name, follow);
  if (!opened) return std::unexpected(folder_error(opened.error()));
  return std::move(*opened);
}

}  // namespace

base::Result<StagingFolder> prepare_staging_folder(platform::Files& files, const std::string& cache_folder,
                                                   std::string_view identifier) {
  if (!is_one_component(identifier)) {
    return base::fail("cannot prepare the update folder: the application identifier is not a folder name");
  }
  ORLIX_TRY(platform::UniqueFd cache, open_or_make_folder(files, platform::kCurrentFolder, cache_folder, true));
  ORLIX_TRY(platform::UniqueFd own, open_or_make_folder(files, cache.get(), std::string(identifier), false));
  ORLIX_TRY(platform::UniqueFd updates, open_or_make_folder(files, own.get(), std::string(kUpdatesFolder), false));

  // Asks the open descriptor, not the path, so the answer is about the very folder used from here
  // on.
  auto st = files.fstat(updates.get());
  if (!st) return std::unexpected(folder_error(st.error()));
  if (st->owner != ::geteuid()) return base::fail("cannot prepare the update folder: it belongs to another user");
  // A folder left from before may have another mode, such as 0755. Ownership is settled first, so
  // another user's folder is refused unchanged.
  if (st->mode != kPrivateFolder) {
    if (auto chmod = files.set_mode(updates.get(), kPrivateFolder); !chmod) {
      return std::unexpected(folder_error(chmod.error()));
    }
  }

  auto entries = files.read_dir_at(updates.get(), ".");
  if (!entries) return std::unexpected(folder_error(entries.error()));
  for (const platform::DirEntry& entry : *entries) {
    // We never make folders here; one that is there is left alone.
    if (entry.type == platform::FileType::directory) continue;
    // ENOENT means the entry went away after the listing, which is just as good. EISDIR means it
    // is a folder although the listing did not say so, and it is left alone like the others. Other
    // errors end the preparation.
    if (auto removed = files.unlink_at(updates.get(), entry.name, platform::Unlink::file);
        !removed && removed.error().code != ENOENT && removed.error().code != EISDIR) {
      return base::fail("cannot clear the update folder: " + platform::os_error_text(removed.error().code));
    }
  }
  return StagingFolder{std::move(updates),
                       cache_folder + "/" + std::string(identifier) + "/" + std::string(kUpdatesFolder)};
}

base::Result<platform::UniqueFd> create_staged_file(platform::Files& files, const StagingFolder& folder,
                                                    const std::string& name) {
  // Exclusive creation means a name can be used once: a second attempt fails until
  // remove_staged_file has taken the first file away.
  auto fd = files.open_at(folder.fd.get(), name,
                          {.access = platform::Access::write,
                           .create = platform::Create::exclusive,
                           .no_follow = true,
                           .non_blocking = true,
                           .mode = 0600});
  if (!fd) return base::fail("cannot write the installer: " + platform::os_error_text(fd.error().code));
  return std::move(*fd);
}

void remove_staged_file(platform::Files& files, const StagingFolder& folder, const std::string& name) {
  (void)files.unlink_at(folder.fd.get(), name, platform::Unlink::file);
}

}  // namespace orlix::app
