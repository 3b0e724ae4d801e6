/*
 * Builds the path of an application's per-user folder, then makes that folder ready for the lock
 * and socket kept in it. The id is checked before it enters a path. Preparing creates the folder
 * if needed, then checks its owner and mode through one descriptor.
 */
#include "framework/single_instance_posix/instance_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::fw::single_instance_posix {

bool is_valid_app_id(std::string_view app_id) {
  // "." and ".." pass the character check below, yet as a path component they would name the
  // parent folder or the one above it.
  if (app_id.empty() || app_id.size() > 64 || app_id == "." || app_id == "..") return false;
  for (const char c : app_id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

base::Result<std::string> instance_folder_path(const platform::EnvironmentLookup& env,
                                               std::string_view app_id, uid_t uid) {
  if (!is_valid_app_id(app_id)) {
    return base::fail("The application id \"" + std::string(app_id) +
                      "\" cannot name the single-instance folder.");
  }
  if (auto runtime = platform::runtime_folder(env)) {
    return (*runtime == "/" ? std::string() : *runtime) + "/" + std::string(app_id);
  }
  std::string temp = platform::temp_folder(env);
  if (temp == "/") temp.clear();
  // Users can share a temporary folder, so the uid keeps their folders apart: "app" for uid 1000
  // under "/tmp" gives "/tmp/app-1000".
  return temp + "/" + std::string(app_id) + "-" + std::to_string(uid);
}

base::Result<std::string> prepare_instance_folder(const platform::EnvironmentLookup& env,
                                                  std::string_view app_id, uid_t uid) {
  ORLIX_TRY(std::string folder, instance_folder_path(env, app_id, uid));
  // EEXIST covers a folder left by an earlier start, but also anything else of that name, hence
  // the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(platform::from_errno(errno, "cannot create " + folder));
  }
  // Checked through a descriptor opened without following links, so the
  // folder we check is the folder we narrow.
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(platform::from_errno(errno, "cannot open " + folder));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected(platform::from_errno(errno, "cannot inspect " + folder));
  }
  if (info.st_uid != uid) {
    return base::fail("The folder " + folder + " belongs to another user.");
  }
  // The mask includes the setuid, setgid and sticky bits, so 01700 is reset just as 0755 is.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    return std::unexpected(platform::from_errno(errno, "cannot make " + folder + " private"));
  }
  return folder;
}

}  // namespace orlix::fw::single_instance_posix
