#pragma once
// The `list` action: the visible entries of a folder inside an opened
// folder, at most kMaxListingEntries, sorted for the page.
//   - Hidden: names beginning with "." (the recovery folder, staged and
//     temporary files), symbolic links and mount points. An entry that
//     vanishes between the folder read and its inspection is left out.
//   - Kind: "folder" for a directory, "worksheet" for a name ending in
//     ".orlix" in any ASCII case, "asset" for anything else (FIFOs, sockets
//     and devices included: a listing never opens an entry).
//   - The folder is read in batches in the system's order and reading stops
//     at the 2,001st visible entry (`truncated`): the kept entries are the
//     first 2,000 the system gave, which are then sorted.
//   - Order (compare_listing_entries): by kind ("asset", "folder",
//     "worksheet"), then by the names lower-cased with the full Unicode
//     mapping, compared as UTF-8 bytes; ties keep the system's order.
//   - Left out as if absent, folders too: a name that is not UTF-8 or that
//     holds a backslash, since no path the page can send names it (and its
//     listed path would lead to another file or none). An entry's `path` is
//     the request's path as sent, "/" and the name (the name alone for the
//     opened folder itself).
// Errors: the path checks' (workspace_paths.hpp), invalid_folder "That
// location is not a folder.", `io` "Cannot list this folder" or "Cannot
// inspect this folder". Nothing on disk changes.
// Called with the WorkspaceState lock held.
//
// Usage:
//   ORLIX_TRY(ListingResponse listing, list_folder(files, root, request.path));

#include <cstddef>
#include <string>
#include <string_view>

#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_response.hpp"
#include "core/workspace/workspace_state.hpp"
#include "platform/files.hpp"

namespace orlix::workspace {

inline constexpr std::size_t kMaxListingEntries = 2'000;

// An entry with its sort key (the lower-cased name), made once.
struct SortableEntry {
  ListingEntry entry;
  std::string key;
};

SortableEntry sortable(ListingEntry entry);

// True when a sorts before b.
bool compare_listing_entries(const SortableEntry& a, const SortableEntry& b);

WorkspaceResult<ListingResponse> list_folder(platform::Files& files, const OpenedRoot& root,
                                             std::string_view path_text);

}  // namespace orlix::workspace
