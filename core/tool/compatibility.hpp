#pragma once
// The combinations of container, runner build, engine and schema that this
// build can show, and how a tool's manifest is matched against them.
//
// parse_tool_compatibility_table reads a JSON array whose elements are
// either objects with exactly the five keys (none missing, repeated or
// extra) or arrays of exactly five values in declared order (container,
// schema, engine, runner, runner digest). containerVersion is a plain
// integer below 65,536; the others are JSON strings (their form is not
// checked). Whitespace is space, tab, CR and LF; nothing may follow the
// array; nesting beyond 128 levels fails. A failure is an Error whose
// message says what was wrong.
// Matching compares all five fields as exact bytes, first match wins, an
// empty table matches nothing.
// Pure functions; any thread.
//
// Usage:
//   auto rows = parse_tool_compatibility_table(tool_compatibility_table_text());
//   if (!rows) return fatal(rows.error().message);
//   bool ok = is_tool_compatible(manifest_compatibility(manifest), *rows);

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/tool/manifest.hpp"

namespace orlix::tool {

struct Compatibility {
  std::uint16_t containerVersion = 0;
  std::string schemaVersion{};
  std::string engineVersion{};
  std::string runnerVersion{};
  std::string runnerBuildSha256{};
  friend bool operator==(const Compatibility&, const Compatibility&) = default;
};

base::Result<std::vector<Compatibility>> parse_tool_compatibility_table(std::string_view text);

Compatibility manifest_compatibility(const Manifest& manifest);

bool is_tool_compatible(const Compatibility& record, std::span<const Compatibility> table);
inline bool is_tool_compatible(const Manifest& manifest, std::span<const Compatibility> table) {
  return is_tool_compatible(manifest_compatibility(manifest), table);
}

// The table compiled into this build (generated from
// core/tool/compatibility_table.json.in when the build is configured).
std::string_view tool_compatibility_table_text();

}  // namespace orlix::tool
