/*
 * Makes, checks and removes a viewer's profile folder below a per-user base in the temporary
 * folder. Creating and verifying both go through profile_path, which checks the id and prepares
 * the base before a path is returned. Removal starts from a finished path instead, compares it
 * with the base's expected spelling and then works relative to the opened base. Nothing is cached
 * between calls, and failures travel up as results.
 */
#include "core/tool/tool_profile.hpp"

#include <unistd.h>

#include "core/base/path_name.hpp"
#include "core/tool/tool_instance_id.hpp"
#include "platform/instance_folder.hpp"
#include "platform/local_file_systems.hpp"
#include "platform/remove_tree.hpp"

namespace orlix::tool {
namespace {

platform::Files& files_of(const ToolProfileRoot& root) {
  return root.files != nullptr ? *root.files : platform::system_files();
}

// The id becomes part of a path, so it is checked first; a bad one fails before the file system is
// touched.
base::Result<std::string> profile_path(const ToolProfileRoot& root, std::string_view id) {
  if (!is_tool_instance_id(id)) return base::fail("The isolated tool instance is invalid.");
  ORLIX_TRY(std::string base_path, prepare_tool_profile_base(root));
  return base_path + "/" + std::string(kToolProfilePrefix) + std::string(id);
}

}  // namespace

ToolProfileRoot system_tool_profile_root() {
  return ToolProfileRoot{.files = &platform::system_files(),
                         .env = platform::process_environment(),
                         .uid = static_cast<std::uint32_t>(::getuid())};
}

bool is_local_temp_dir(platform::Files& files, std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // Every folder on the way is looked at by name, so the name must say
  // exactly which folders those are.
  std::string walked;
  // Starts behind the leading slash. For "/a/b" the parts are "a" (1 to 2) and "b" (3 to 4), then
  // start is 5 and the loop ends.
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    // Doubled and trailing slashes give empty parts, which name no folder.
    if (part.empty()) continue;
    if (part == "." || part == "..") return false;
    walked += '/';
    walked += part;
    // lstat reports a link as a link, so one anywhere on the way is refused even when it leads to
    // a real folder.
    const auto entry = files.lstat(walked);
    if (!entry || entry->type != platform::FileType::directory) return false;
  }
  const auto volume = files.statfs(std::string(path));
  return volume && platform::is_local_file_system(volume->type);
}

bool is_tool_profile_name(std::string_view name) {
  // 11 characters of prefix and 32 of id; the length and prefix tests come first, so the substr
  // below is in range.
  return name.size() == kToolProfilePrefix.size() + 32 && name.starts_with(kToolProfilePrefix) &&
         is_tool_instance_id(name.substr(kToolProfilePrefix.size()));
}

std::string tool_profile_base_path(const ToolProfileRoot& root) {
  std::string temp = platform::temp_folder(root.env);
  // Otherwise a temporary folder of "/" would give "//orlix-tools-<uid>".
  if (temp == "/") temp.clear();
  return temp + "/" + std::string(kToolProfileBasePrefix) + std::to_string(root.uid);
}

base::Result<std::string> prepare_tool_profile_base(const ToolProfileRoot& root) {
  // Tested before the base is made, so a refused temporary folder is left unchanged.
  if (!is_local_temp_dir(files_of(root), platform::temp_folder(root.env))) {
    return base::fail(std::string(kProfileNeedsLocalTemp));
  }
  return platform::prepare_private_folder(files_of(root), tool_profile_base_path(root), root.uid);
}

base::Result<std::string> create_tool_profile_dir(const ToolProfileRoot& root, std::string_view id) {
  ORLIX_TRY(std::string path, profile_path(root, id));
  // mkdir fails on an existing name, so a leftover profile is never taken over as a new one.
  ORLIX_TRY_VOID(files_of(root).mkdir(path, 0700));
  return path;
}

base::Result<std::string> verify_tool_profile_dir(const ToolProfileRoot& root, std::string_view id) {
  ORLIX_TRY(std::string path, profile_path(root, id));
  // A missing folder returns this call's own error; kProfileNotFresh is for an entry that is not a
  // folder.
  ORLIX_TRY(const platform::FileStat entry, files_of(root).lstat(path));
  if (entry.type != platform::FileType::directory) return base::fail(std::string(kProfileNotFresh));
  return path;
}

base::Result<void> remove_tool_profile_dir(const ToolProfileRoot& root, const std::string& profile_folder) {
  const std::string base_path = tool_profile_base_path(root);
  const std::string_view name = base::final_path_component(profile_folder);
  // The text must match exactly. For base + "/../precious" the last component is "precious", and
  // base + "/precious" differs from what was passed, so it is refused.
  if (profile_folder != base_path + "/" + std::string(name) || !is_tool_profile_name(name)) {
    return base::fail("The folder " + profile_folder + " is no tool profile folder.");
  }
  platform::Files& files = files_of(root);
  // The open descriptor pins the base: a later change to what its path names cannot redirect the
  // removal.
  ORLIX_TRY(platform::UniqueFd folder,
            files.open_no_links(platform::kCurrentFolder, base_path, {.directory = true}));
  ORLIX_TRY_VOID(platform::remove_folder_tree_at(files, folder.get(), std::string(name)));
  return {};
}

}  // namespace orlix::tool
