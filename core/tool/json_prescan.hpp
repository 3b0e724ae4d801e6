#pragma once
// A cheap structural bound on a JSON text, run before any reader builds a
// value from it, so a hostile text cannot make the reader nest, allocate or
// decode without limit. It is not a grammar check (the reader that follows
// does that); it walks the bytes once:
//   - a string is scanned to its closing quote (a backslash skips one byte),
//     refused as JsonLimit once its raw form runs past 6 * max_string_bytes
//     + 2 bytes, then decoded as a JSON string: a decoding fault is Json, a
//     decoded length above max_string_bytes is JsonLimit;
//   - '[' and '{' nest one level (above max_depth: JsonLimit); ']' and '}'
//     at depth 0 are Json; space, tab, CR, LF, ',' and ':' are skipped;
//   - any other byte starts a scalar running to the next space, tab, CR, LF,
//     ',', ']' or '}';
//   - strings (object keys too), scalars, arrays and objects count one value
//     each; more than max_values is JsonLimit; an unclosed bracket is Json.
// Returns the number of values (0 for an empty text).
// Pure function; any thread.
//
// Usage:
//   auto count = prescan_tool_json(manifest_text, 8, 32'768, 4'096);
//   if (!count) return std::unexpected(count.error());   // Json or JsonLimit
//   budget -= *count;

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/tool/tool_error.hpp"

namespace orlix::tool {

std::expected<std::uint64_t, ToolError> prescan_tool_json(std::string_view text,
                                                          std::uint64_t max_depth,
                                                          std::uint64_t max_values,
                                                          std::uint64_t max_string_bytes);

}  // namespace orlix::tool
