#pragma once
// The machine's logical CPUs as sysfs lists them: "online" (the CPUs the
// scheduler may use) and "isolated" (CPUs taken away from normal scheduling
// at boot). Both files hold a CPU list such as "0-3,8,10-11".
//
// Guarantees:
//   - parse_cpu_list keeps the order and any repeats of the text, so a
//     caller can refuse a list that names a CPU twice; an empty or blank text
//     is an empty list; anything that is not a list fails with EINVAL.
//   - read_cpu_topology reads "<cpu folder>/online" and ".../isolated"; the
//     folder is a parameter so tests can lay out a sysfs of their own.
// Errors: OsError.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(CpuTopologyFacts facts, read_cpu_topology(system_files()));
//   if (!facts.isolated.empty()) refuse();

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace orlix::platform {

inline constexpr std::string_view kSysfsCpuFolder = "/sys/devices/system/cpu";

struct CpuTopologyFacts {
  std::vector<unsigned> online;
  std::vector<unsigned> isolated;
};

OsResult<std::vector<unsigned>> parse_cpu_list(std::string_view text);

OsResult<CpuTopologyFacts> read_cpu_topology(Files& files, const std::string& cpu_folder = std::string(kSysfsCpuFolder));

}  // namespace orlix::platform
