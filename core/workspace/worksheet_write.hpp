#pragma once
// The `write` action: a whole worksheet sent as Base64, created where no
// file has the name, or replacing the worksheet only when the page saw its
// current revision.
//   - Pre-checks, in order: the Base64 text's length (kMaxBase64Characters)
//     and canonical form, the decoded size (kMaxWorksheetBytes), the path
//     (resolve_worksheet_path), what is at the name now (a folder, link or
//     mount point: invalid_type "That name belongs to a folder or link."; a
//     FIFO, socket or device: invalid_type "That is not a worksheet file.",
//     never opened), and the revision (`expectedRevision` absent for a new
//     name, equal to the current content's for an existing one, else
//     `conflict`). Nothing on disk changes before they pass.
//   - The staged file ".<name>.<nanos>.<seq>.tmp" is made beside the target
//     (create-new, no link followed; 0666 less the umask for a new
//     worksheet, 0600 for a replacement), written and flushed; `nanos` is
//     read from the clock once, after the pre-checks. Where that name is
//     too long for the folder, ".orlix-<16 hex of the name's SHA-256>.
//     <nanos>.<seq>.tmp" stands in, so every name the folder takes saves.
//   - Create: a hard link at the name (never over a file that appeared
//     meanwhile), then the staged name removed; where the file system has
//     no hard links, a rename that refuses to replace.
//   - Replace: the current content is copied into the recovery folder
//     (recovery_copies.hpp) first; the worksheet is read again and must
//     still have the expected revision; the staged file takes the old mode
//     and is swapped with it, and what came out must have the expected
//     revision too (checked_replace.hpp): a version another program put
//     at the name meanwhile goes back, or, where it cannot, becomes the copy
//     "<key>.<nanos + 1>.<seq>.bak", and the answer is `conflict`. Then the
//     copies of that key are pruned (a failure there does not fail the
//     save).
//   - The folder is flushed after each link and rename (best effort: some
//     file systems refuse it).
//   - Every way out removes the staged file if it is still there; a killed
//     save's leftovers of this worksheet are removed by the next save of it.
//   - Everything after the path checks happens in folders reached through
//     descriptors (folder_reach.hpp): a link or mount swapped in answers
//     unsafe_path and nothing outside the opened folder is touched.
// The worksheet on disk is always the old or the new content, whole; once
// the new content is in place, a recovery copy of the old one exists.
// Called with the WorkspaceState lock held; `seq` is the request's number
// of the write sequence.
//
// Usage:
//   ORLIX_TRY(SavedResponse saved, write_worksheet_file(files, clock, root, request, seq));

#include <cstddef>
#include <cstdint>

#include "core/files/file_state.hpp"
#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_request.hpp"
#include "core/workspace/workspace_response.hpp"
#include "core/workspace/workspace_state.hpp"
#include "platform/files.hpp"

namespace orlix::workspace {

// A little more than the Base64 form of kMaxWorksheetBytes: the length is
// a quick first test, the decoded size the exact one.
inline constexpr std::size_t kMaxBase64Characters = 34'952'540;

WorkspaceResult<SavedResponse> write_worksheet_file(platform::Files& files, const files::NanoClock& now_ns,
                                                    const OpenedRoot& root, const WorkspaceRequest& request,
                                                    std::uint64_t seq);

}  // namespace orlix::workspace
