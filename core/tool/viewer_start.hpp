#pragma once
// The viewer's start-up steps that decide from outside input, kept apart
// from the process and window work so each can be tested alone.
//
//   read_tool_input: the standard input to its end, but at most
//     kToolInputLimit bytes (one more than the largest tool file, so a
//     longer input is refused as too large by the container check).
//   choose_tool_page: the container check and then the page inventory; an
//     accepted tool gives its HTML and "<title> — Orlix tool", a refused one
//     the error page with the refusal's text and "Orlix tool could not
//     open". A refused tool is not a failure of the viewer.
//   resolve_tool_instance_id: ORLIX_TOOL_INSTANCE when it is set (it must
//     then be 32 lowercase hexadecimal digits, else kInstanceInvalid), a
//     fresh id otherwise. `launched` says the variable was set at all: the
//     launcher then made the profile folder. A value that is not valid UTF-8
//     counts as absent for the id, and as set for the folder.
//   write_owner_pid: "owner.pid" made new in the profile folder (an existing
//     file fails) holding the pid in decimal digits and nothing else.
// Errors: sentences; the system's text for a read or write.
// Thread: the viewer's main thread (any thread in tests).
//
// Usage:
//   ORLIX_TRY(std::string bytes, read_tool_input(files, 0));
//   const ToolPageChoice choice = choose_tool_page(bytes, rows);
//   ORLIX_TRY(InstanceChoice instance, resolve_tool_instance_id(env));

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/tool/compatibility.hpp"
#include "core/tool/container.hpp"
#include "core/tool/inventory.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace orlix::tool {

inline constexpr std::uint64_t kToolInputLimit = kMaxToolFileBytes + 1;
inline constexpr std::string_view kToolInstanceVariable = "ORLIX_TOOL_INSTANCE";
inline constexpr std::string_view kInstanceInvalid = "The isolated tool instance is invalid.";
inline constexpr std::string_view kOwnerPidFile = "owner.pid";
inline constexpr std::string_view kToolTitleSuffix = " \xE2\x80\x94 Orlix tool";

base::Result<std::string> read_tool_input(platform::Files& files, int fd, std::uint64_t limit = kToolInputLimit);

struct ToolPageChoice {
  std::shared_ptr<const std::string> page;
  std::string title;
  ToolError verdict = ToolError::Accepted;
};

ToolPageChoice choose_tool_page(std::string_view bytes, std::span<const Compatibility> table,
                                const InventoryOptions& options = {});

struct InstanceChoice {
  std::string id;
  bool launched = false;
};

base::Result<InstanceChoice> resolve_tool_instance_id(const platform::EnvironmentLookup& env);

base::Result<void> write_owner_pid(platform::Files& files, const std::string& profile_folder, int pid);

}  // namespace orlix::tool
