#pragma once
// The page inventory of an accepted tool container: proves that the page is
// what the container manifest describes before anything is shown.
// It tokenizes the page (no tree, no script) with ToolPageSink in 16 KiB
// pieces cut on UTF-8 boundaries; reads the embedded manifest and document
// under one value budget and compares their versions with the container's;
// checks the runner module's SHA-256 (over the text as tokenized, so CR LF
// and lone CR count as LF); gathers every inline resource (payload scripts,
// manifest images and PDF assets, icon and font data URLs) into one table;
// and matches that table one-to-one against the manifest's payloads,
// decoding and hashing each.
// The answer is Accepted or the first failure: Json, JsonLimit, Manifest,
// Hash or Payload (the last also for an exhausted 30-second budget, taken
// in awake time, checked before each page piece, each payload and each
// inflate step). Nothing collected outlives the call.
// One call runs on one thread; it shares nothing.
//
// Usage:
//   auto tool = read_tool_container(bytes, rows);
//   if (!tool) return tool.error();
//   ToolError verdict = inventory_tool_html(*tool);        // the real clock
//   ToolError tested = inventory_tool_html(*tool, {.clock = &fake_clock});

#include <atomic>
#include <cstdint>

#include "core/base/clock.hpp"
#include "core/tool/container.hpp"
#include "core/tool/tool_error.hpp"

namespace orlix::tool {

inline constexpr std::size_t kPagePieceBytes = 16'384;
inline constexpr std::uint64_t kMaxEmbeddedJsonBytes = 67'108'864;
inline constexpr std::uint64_t kMaxToolBlocks = 100'000;

struct InventoryOptions {
  base::Clock* clock = nullptr;                // null: the system clock
  const std::atomic<bool>* cancel = nullptr;   // set: the budget ends at the next check
};

ToolError inventory_tool_html(const ToolContainer& container, const InventoryOptions& options = {});

}  // namespace orlix::tool
