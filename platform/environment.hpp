#pragma once
// This process's environment as the system keeps it: "NAME=VALUE" entries
// in the order the environment lists them, as bytes (nothing is decoded).
// Thread: any, as long as no thread changes the environment meanwhile
// (setenv and putenv are not safe beside it).
//
// Usage:
//   for (const std::string& entry : process_environment_entries()) inspect(entry);

#include <string>
#include <vector>

namespace orlix::platform {

std::vector<std::string> process_environment_entries();

}  // namespace orlix::platform
