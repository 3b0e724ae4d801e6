#pragma once
// Where the running program lives: the folder of its executable, read from
// /proc/self/exe. An installed program keeps the resources it ships (icons,
// helper programs, bundles) beside it, so this is the default resource folder
// of an application (AppHandle::resource_folder).
//
// Usage:
//   ORLIX_TRY(std::string folder, fw::program_folder());   // "/opt/orlix"
//   read_png_file(folder + "/icons/tray-16.png");
//
// Any thread. Errors: the link cannot be read (no /proc, say).

#include <string>

#include "core/base/error.hpp"

namespace orlix::fw {

// The folder without a trailing "/" ("/" itself for a program at the root).
// A program file replaced while it runs (an update) still names its folder.
base::Result<std::string> program_folder();

}  // namespace orlix::fw
