#include "framework/app/program_folder.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/os_error.hpp"

namespace orlix::fw {

base::Result<std::string> program_folder() {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
  if (n < 0) return std::unexpected(platform::from_errno(errno, "cannot read /proc/self/exe"));
  if (static_cast<std::size_t>(n) == target.size()) {
    return std::unexpected(platform::from_errno(ENAMETOOLONG, "cannot read /proc/self/exe"));
  }
  target.resize(static_cast<std::size_t>(n));
  // The kernel marks a program file that was replaced or removed after the
  // start; its folder is still where the program came from.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return base::fail("The program's path \"" + target + "\" names no folder.");
  return slash == 0 ? std::string("/") : target.substr(0, slash);
}

}  // namespace orlix::fw
