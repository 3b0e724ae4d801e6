#pragma once
// A revision and a recent folder's id: 64 lower-case hexadecimal digits of
// the SHA-256 of some bytes. Pure; any thread.
//
// Usage:
//   const std::string revision = sha256_hex(bytes);

#include <string>
#include <string_view>

#include "core/base/sha256.hpp"

namespace orlix::workspace {

inline std::string sha256_hex(std::string_view bytes) { return base::to_hex(base::sha256(bytes)); }

}  // namespace orlix::workspace
