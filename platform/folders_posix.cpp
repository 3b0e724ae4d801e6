/*
 * Turns environment values into folder paths as plain text, through one shared filter that accepts
 * absolute values and strips their trailing slashes. The config, data and cache lookups go on to a
 * folder under HOME when their own variable is rejected, and HOME passes the same filter. The
 * runtime lookup fails instead, and the temp lookup ends in a constant.
 */
#include <stdlib.h>

#include "platform/folders.hpp"

namespace orlix::platform {
namespace {

// An absolute value without its trailing slashes, or nothing when the value
// is unset, empty or relative (the XDG rules ignore those).
std::optional<std::string> absolute_value(const EnvironmentLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  // The empty test must come before front(), which is undefined on an empty string.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  while (value->size() > 1 && value->back() == '/') value->pop_back();
  return value;
}

base::Result<std::string> home_folder_or_default(const EnvironmentLookup& env, std::string_view variable,
                                                 std::string_view under_home) {
  if (auto value = absolute_value(env, variable)) return *value;
  const std::optional<std::string> home = absolute_value(env, "HOME");
  if (!home) {
    return base::fail("The home folder is unknown: " + std::string(variable) +
                      " and HOME are not set to absolute paths.");
  }
  // A root HOME is dropped so the slash added next is not doubled: "/" with ".config" gives
  // "/.config", while "/home/ann" gives "/home/ann/.config".
  std::string out = *home == "/" ? std::string() : *home;
  out += '/';
  out += under_home;
  return out;
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = ::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

base::Result<std::string> config_folder(const EnvironmentLookup& env) {
  return home_folder_or_default(env, "XDG_CONFIG_HOME", ".config");
}

base::Result<std::string> data_folder(const EnvironmentLookup& env) {
  return home_folder_or_default(env, "XDG_DATA_HOME", ".local/share");
}

base::Result<std::string> cache_folder(const EnvironmentLookup& env) {
  return home_folder_or_default(env, "XDG_CACHE_HOME", ".cache");
}

base::Result<std::string> runtime_folder(const EnvironmentLookup& env) {
  if (auto value = absolute_value(env, "XDG_RUNTIME_DIR")) return *value;
  return base::fail("The runtime folder is unknown: XDG_RUNTIME_DIR is not set to an absolute path.");
}

std::string temp_folder(const EnvironmentLookup& env) {
  if (auto value = absolute_value(env, "TMPDIR")) return *value;
  return "/tmp";
}

}  // namespace orlix::platform
