#pragma once
// The request of desktop_workspace, read strictly from the raw call text: a
// JSON object tagged by `action`.
//
// | action        | keys                                                  |
// |---------------|-------------------------------------------------------|
// | pick_folder   | none                                                  |
// | list_recent   | none                                                  |
// | open_recent   | id: string                                            |
// | list          | rootId, path: string (may be empty)                   |
// | read, mkdir   | rootId, path                                          |
// | write         | rootId, path, base64: string; expectedRevision:       |
// |               | string, optional (absent or null: none)               |
//
//   - `rootId` is a JSON integer from 0 to 2^64-1 ("-0" is 0); a sign, a
//     fraction, an exponent, a string or null is refused.
//   - Keys an action does not define are ignored, repeated or not; `request`
//     given twice, `action` given twice, or a key the action defines given
//     twice is refused (a lenient reader would keep one copy silently).
// A refusal is the reason ("missing field `rootId`", "duplicate field
// `path`", "unknown variant `x`, expected one of ...", "invalid type: ..."),
// which the dispatcher wraps into the framework's invalid-argument text.
// Pure functions; any thread.
//
// Usage:
//   auto request = read_workspace_call_request(R"({"request":{"action":"list","rootId":1,"path":""}})");
//   if (!request) reject(invalid_args_message("desktop_workspace", "request", request.error().message));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::workspace {

enum class WorkspaceAction { pick_folder, list_recent, open_recent, list, read, write, mkdir };

std::string_view action_name(WorkspaceAction action);

struct WorkspaceRequest {
  WorkspaceAction action = WorkspaceAction::list_recent;
  std::string id{};                                // open_recent
  std::uint64_t root_id = 0;                       // list, read, write, mkdir
  std::string path{};                              // list, read, write, mkdir
  std::string base64{};                            // write
  std::optional<std::string> expected_revision{};  // write
  friend bool operator==(const WorkspaceRequest&, const WorkspaceRequest&) = default;
};

// From the request's own JSON text.
base::Result<WorkspaceRequest> parse_workspace_request_text(std::string_view text);

// From desktop_workspace's raw call text: its one `request` member.
base::Result<WorkspaceRequest> read_workspace_call_request(std::string_view call_text);

}  // namespace orlix::workspace
