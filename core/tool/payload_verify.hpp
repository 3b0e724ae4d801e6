#pragma once
// Checks one embedded resource of a tool page against its manifest entry:
// the Base64 text has exactly `encodedBytes` characters and is canonical
// Base64 (standard alphabet, padded, unused bits zero); for "gzip-base64"
// the decoded bytes are exactly `compressedBytes` long and hold one gzip
// member with nothing after it, inflated in 16 KiB steps with a time check
// before each, never beyond min(`decodedBytes`, 128 MiB) nor 1,000 times
// the compressed size; the data has exactly `decodedBytes` bytes, the
// running total over all payloads stays within 512 MiB, and its SHA-256
// equals `sha256`. Decoded and inflated data streams through bounded
// buffers into the digest; it is never held whole.
// Every failure is ToolError::Payload (an expired budget too).
// One thread at a time.
//
// Usage:
//   std::uint64_t total = 0;
//   for (const Payload& p : manifest.payloads)
//     if (verify_tool_payload(p, resources.at(resource_key(p)), total, budget) !=
//         ToolError::Accepted) return ToolError::Payload;

#include <cstdint>
#include <string_view>

#include "core/tool/manifest.hpp"
#include "core/tool/time_budget.hpp"
#include "core/tool/tool_error.hpp"

namespace orlix::tool {

inline constexpr std::size_t kInflateStepBytes = 16'384;

ToolError verify_tool_payload(const Payload& payload, std::string_view text,
                              std::uint64_t& decoded_total, const ToolTimeBudget& budget);

}  // namespace orlix::tool
