/*
 * Splits the PATH value at colons and tries each absolute entry in turn until one holds a regular,
 * executable file. Names that are empty or contain a slash are refused before the search.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/program_search.hpp"

namespace orlix::platform {

std::optional<std::string> find_program_on_path(std::string_view name, std::string_view path_value) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  while (start <= path_value.size()) {
    const std::size_t colon = std::min(path_value.find(':', start), path_value.size());
    const std::string_view entry = path_value.substr(start, colon - start);
    start = colon + 1;
    if (entry.empty() || entry.front() != '/') continue;
    std::string candidate(entry);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    struct stat st {};
    // The file type is tested too, because a folder one may enter also passes the X_OK check.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace orlix::platform
