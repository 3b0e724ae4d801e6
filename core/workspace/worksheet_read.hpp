#pragma once
// Reading worksheets in an opened folder.
//   - read_worksheet: the bytes of the worksheet `name` in a folder reached
//     through a descriptor, opened without following a link and without
//     waiting (open_shared_read_at), at most kMaxWorksheetBytes:
//     too_large "This worksheet exceeds the 25 MiB local file limit." beyond;
//     a link there now: unsafe_path; anything but a regular file:
//     invalid_type "That is not a worksheet file."; `io` "Cannot open this
//     worksheet" or "Cannot read this worksheet".
//   - read_worksheet_file (the `read` action): the path checks, then the
//     worksheet's Base64 and revision. A FIFO, socket or device named
//     *.orlix is refused before it is opened, so nothing blocks.
// Called with the WorkspaceState lock held.
//
// Usage:
//   ORLIX_TRY(FileResponse file, read_worksheet_file(files, root, request.path));
//   ORLIX_TRY(std::string bytes, read_worksheet(files, at.folder(), "plan.orlix"));

#include <cstdint>
#include <string>
#include <string_view>

#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_response.hpp"
#include "core/workspace/workspace_state.hpp"
#include "platform/files.hpp"

namespace orlix::workspace {

// 25 MiB, for a worksheet in either direction.
inline constexpr std::uint64_t kMaxWorksheetBytes = 26'214'400;

WorkspaceResult<std::string> read_worksheet(platform::Files& files, int folder, const std::string& name);

WorkspaceResult<FileResponse> read_worksheet_file(platform::Files& files, const OpenedRoot& root,
                                                  std::string_view path_text);

}  // namespace orlix::workspace
