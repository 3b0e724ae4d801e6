/*
 * Builds the shared workspace state, filling in the system file access and clock where the options
 * leave them out and starting with no opened roots.
 */
#include "core/workspace/workspace_state.hpp"

#include <utility>

namespace orlix::workspace {

WorkspaceState::WorkspaceState(WorkspaceStateOptions options, std::vector<RecentRecord> recent)
    : files_(options.files != nullptr ? options.files : &platform::system_files()),
      now_ns_(options.now_ns ? std::move(options.now_ns) : files::system_nano_clock()),
      recent_file_(std::move(options.recent_file)),
      data_(WorkspaceData{.recent = std::move(recent), .next_root = 0, .roots = {}, .write_sequence = 0}) {}

std::shared_ptr<WorkspaceState> load_workspace_state(WorkspaceStateOptions options) {
  // Refers to the object behind the pointer, not to options, so it stays usable when options is
  // moved into the state below.
  platform::Files& files = options.files != nullptr ? *options.files : platform::system_files();
  std::vector<RecentRecord> recent;
  if (options.recent_file) recent = load_recent_folders(files, *options.recent_file);
  return std::make_shared<WorkspaceState>(std::move(options), std::move(recent));
}

}  // namespace orlix::workspace
