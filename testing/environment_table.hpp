#pragma once
// An environment lookup (platform/folders.hpp) answered from a table, so a
// test can give the code under test any environment without touching the
// process's own.
//
// Usage:
//   const platform::EnvironmentLookup env = environment_table({{"TMPDIR", dir.path()}});
//   EXPECT_EQ(platform::temp_folder(env), dir.path());

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folders.hpp"

namespace orlix::testing {

inline platform::EnvironmentLookup environment_table(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace orlix::testing
