#pragma once
// The header check of the bundle's executables: a placeholder or a program
// made for another platform or processor is refused before anything runs.
//   - check_runtime_header is the pure rule over the first 64 bytes (and, for
//     a Windows target, the 6 bytes at the PE header offset, fetched through
//     `read_at`). A Windows target wants "MZ", a PE header offset from 64 to
//     1 MiB, "PE\0\0" and machine 0x8664 (x86_64-) or 0xAA64 (aarch64-). A
//     Linux target wants ELF64, little-endian, machine 62 (x86_64-) or 183
//     (aarch64-), any other processor being kUnsupportedArchitecture; a PE
//     file there gets kArchitectureMismatch, so a Windows bundle fails at
//     verification, not at exec.
//   - check_runtime_executable opens the file without following a final link
//     and without waiting (a FIFO is refused at once), reads its head and
//     applies the rule. No sentence names the file or passes a system text.
// Pure rule; the file form reads through platform::Files. Any thread.
//
// Usage:
//   ORLIX_TRY_VOID(check_runtime_executable(files, root + "/node/node", target));

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "platform/files.hpp"

namespace orlix::services {

inline constexpr std::string_view kExecutableMissing = "Runtime executable is missing.";
inline constexpr std::string_view kPlaceholderExecutable = "Placeholder runtime executables are refused.";
inline constexpr std::string_view kInvalidWindowsExecutable = "Invalid Windows runtime executable.";
inline constexpr std::string_view kArchitectureMismatch =
    "Runtime executable architecture does not match the installer.";
inline constexpr std::string_view kUnsupportedPlatform = "Unsupported desktop runtime platform.";

inline constexpr std::size_t kExecutableHeadBytes = 64;

// Gives the 6 bytes at `offset`, or nothing when they cannot be read.
using ReadAt = std::function<std::optional<std::string>(std::uint32_t offset)>;

// `head`: the first bytes of the file, at most 64 of them read (a shorter
// text means the file is shorter, or the read failed).
base::Result<void> check_runtime_header(std::string_view head, const ReadAt& read_at, std::string_view target);

base::Result<void> check_runtime_executable(platform::Files& files, const std::string& path,
                                            std::string_view target);

}  // namespace orlix::services
