/*
 * Copies each environment entry into a string of its own; a null environment gives an empty list.
 */
#include "platform/environment.hpp"

extern char** environ;

namespace orlix::platform {

std::vector<std::string> process_environment_entries() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) out.emplace_back(*entry);
  return out;
}

}  // namespace orlix::platform
