#pragma once
// A viewer instance id: 16 bytes from the kernel's random generator written
// as 32 lowercase hexadecimal digits, two per byte in byte order. It names a
// viewer's profile folder and scheme, and the staged file of an output.
// Errors: the generator's error text.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(std::string id, new_tool_instance_id());
//   const std::string staged = ".orlix-output-" + id + ".tmp";

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::tool {

base::Result<std::string> new_tool_instance_id();

// Exactly 32 characters, each 0-9 or a-f.
bool is_tool_instance_id(std::string_view text);

}  // namespace orlix::tool
