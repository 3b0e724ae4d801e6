/*
 * Works out where the single-instance folder lies and makes sure it is private to the user. The
 * path is built first from a validated app id and the environment; then the folder is created if
 * absent, opened, inspected and narrowed through one descriptor. The first failing step ends the
 * sequence with an error.
 */
#include "platform/instance_folder.hpp"

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {

base::Result<std::string> prepare_private_folder(Files& files, const std::string& folder, uid_t uid) {
  // EEXIST is no failure here: the name may be ours from an earlier run, and the checks below
  // decide whether it can be used.
  if (auto made = files.mkdir(folder, 0700); !made && made.error().code != EEXIST) {
    return std::unexpected(from_errno(made.error().code, "cannot create " + folder));
  }
  // Checked through a descriptor opened without following links, so the
  // folder we check is the folder we narrow.
  auto fd = files.open(folder, {.directory = true, .no_follow = true});
  if (!fd) return std::unexpected(from_errno(fd.error().code, "cannot open " + folder));
  auto info = files.fstat(fd->get());
  if (!info) return std::unexpected(from_errno(info.error().code, "cannot inspect " + folder));
  // The owner is checked before the mode, so a folder of another user is refused without being
  // changed.
  if (info->owner != uid) return base::fail("The folder " + folder + " belongs to another user.");
  // The comparison is exact, so a narrower mode such as 0500 is also set to 0700.
  if (info->mode != 0700) {
    if (auto narrowed = files.set_mode(fd->get(), 0700); !narrowed) {
      return std::unexpected(from_errno(narrowed.error().code, "cannot make " + folder + " private"));
    }
  }
  return folder;
}

bool is_valid_app_id(std::string_view app_id) {
  // "." and ".." pass the character test below but would name the parent folder or the one above
  // it, so they are refused here.
  if (app_id.empty() || app_id.size() > 64 || app_id == "." || app_id == "..") return false;
  for (const char c : app_id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

base::Result<std::string> instance_folder_path(const EnvironmentLookup& env, std::string_view app_id, uid_t uid) {
  if (!is_valid_app_id(app_id)) {
    return base::fail("The application id \"" + std::string(app_id) +
                      "\" cannot name the single-instance folder.");
  }
  // A runtime folder error is not passed on; it selects the temp folder, where the uid keeps users
  // apart: app id "app.id" and uid 1000 give "/tmp/app.id-1000".
  if (auto runtime = runtime_folder(env)) {
    return (*runtime == "/" ? std::string() : *runtime) + "/" + std::string(app_id);
  }
  std::string temp = temp_folder(env);
  if (temp == "/") temp.clear();
  return temp + "/" + std::string(app_id) + "-" + std::to_string(uid);
}

base::Result<std::string> prepare_instance_folder(const EnvironmentLookup& env, std::string_view app_id,
                                                  uid_t uid) {
  ORLIX_TRY(std::string folder, instance_folder_path(env, app_id, uid));
  return prepare_private_folder(system_files(), folder, uid);
}

}  // namespace orlix::platform
