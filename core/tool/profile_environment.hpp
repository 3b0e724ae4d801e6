#pragma once
// Where the libraries a viewer runs write their files: every folder they
// take from the environment (cache, configuration, data, state, temporary
// files, the GL shader cache, the media framework's registry) named inside
// the viewer's profile folder, so that a viewer run leaves nothing outside
// it but what the user saves. Settings go to memory, never to the desktop's
// settings store.
//
// profile_environment(profile) gives the folders to make in the profile
// (relative names, in order) and the variables to set, each pointing into
// the profile. Thread: any; pure.
//
// Usage:
//   const ProfileEnvironment wanted = profile_environment(profile);
//   for (const auto& folder : wanted.folders) mkdir(profile + "/" + folder);
//   for (const auto& [name, value] : wanted.variables) setenv(name, value);

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlix::tool {

struct ProfileEnvironment {
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> variables;
};

ProfileEnvironment profile_environment(std::string_view profile_folder);

}  // namespace orlix::tool
