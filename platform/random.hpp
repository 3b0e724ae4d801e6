#pragma once
// Random bytes from the kernel's generator, suitable for keys, tokens and
// instance ids. Blocks only while the kernel's pool is not yet seeded (early
// boot); interrupted reads are retried and short reads continued.
// Errors: OsError from getrandom (ENOSYS on kernels older than 3.17).
// Thread: any.
//
// Usage:
//   std::array<std::byte, 16> id;
//   ORLIX_TRY_VOID(fill_random(id));

#include <cstddef>
#include <span>

#include "platform/os_error.hpp"

namespace orlix::platform {

OsResult<void> fill_random(std::span<std::byte> out);

}  // namespace orlix::platform
