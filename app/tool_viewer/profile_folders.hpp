#pragma once
// The viewer's profile folders by the launcher's rules (core/tool's
// tool_profile): made fresh for a new instance, verified for one the
// launcher made, removed at the end; all under this user's private base in
// the local temporary folder.
// Thread: any.
//
// Usage:
//   RealViewerInputs inputs{.profiles = system_tool_profile_folders(), ...};

#include "app/tool_viewer/viewer_parts.hpp"

namespace orlix::app {

ViewerProfileFolders system_tool_profile_folders();

}  // namespace orlix::app
