// The viewer's profile folders, until the launcher's rules for them land:
// no folder can be made or found, so a viewer cannot start.
#include <string>

#include "app/standins/standins.hpp"

namespace orlix::app {

ViewerProfileFolders pending_tool_profiles() {
  auto refuse = [](std::string_view) -> base::Result<std::string> {
    return base::fail(std::string(kPartMissing));
  };
  return {.create = refuse, .verify = refuse, .remove = [](const std::string&) {}};
}

}  // namespace orlix::app
