#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/class_key.hpp"

namespace orlix::platform {
namespace {

std::vector<std::string> data_roots(const EnvironmentLookup& env) {
  std::vector<std::string> roots;
  if (auto home = data_folder(env)) roots.push_back(*home);
  std::string dirs = env("XDG_DATA_DIRS").value_or("");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
    std::string entry = dirs.substr(start, colon - start);
    // Relative entries are ignored, as the XDG rules ask.
    if (!entry.empty() && entry.front() == '/') roots.push_back(std::move(entry));
    start = colon + 1;
  }
  return roots;
}

}  // namespace

bool class_key_exists(std::string_view application_id, std::span<const std::string_view> key,
                      const EnvironmentLookup& env, Files& files) {
  std::string relative = std::string(application_id) + "/classes";
  for (std::string_view component : key) {
    relative += '/';
    relative += component;
  }
  for (const std::string& root : data_roots(env)) {
    auto found = files.lstat(root + "/" + relative);
    // ENOTDIR: a file stands where a folder of the path would be, so the
    // key cannot be there; the registry says "not found" for that case too.
    if (found || (found.error().code != ENOENT && found.error().code != ENOTDIR)) return true;
  }
  return false;
}

}  // namespace orlix::platform
