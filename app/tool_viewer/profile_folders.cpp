#include "app/tool_viewer/profile_folders.hpp"

#include <string>

#include "core/tool/tool_profile.hpp"

namespace orlix::app {

ViewerProfileFolders system_tool_profile_folders() {
  const tool::ToolProfileRoot root = tool::system_tool_profile_root();
  return {
      .create = [root](std::string_view id) { return tool::create_tool_profile_dir(root, id); },
      .verify = [root](std::string_view id) { return tool::verify_tool_profile_dir(root, id); },
      // What cannot be removed now is swept by a later launch.
      .remove = [root](const std::string& folder) { (void)tool::remove_tool_profile_dir(root, folder); },
  };
}

}  // namespace orlix::app
