#pragma once
// Finding a program given by its bare name, the way a shell would but
// without the working folder: only absolute PATH entries are searched, in
// order, and the first regular file there that this process may execute is
// taken. An empty or relative entry (which a shell reads as the working
// folder) is passed over, so a file dropped into whatever folder the
// program was started from is never run by name.
// Thread: any.
//
// Usage:
//   auto path = find_program_on_path("staad-bridge", process_environment()("PATH").value_or(""));
//   if (!path) return fail_os(ENOENT, "cannot start staad-bridge");

#include <optional>
#include <string>
#include <string_view>

namespace orlix::platform {

std::optional<std::string> find_program_on_path(std::string_view name, std::string_view path_value);

}  // namespace orlix::platform
