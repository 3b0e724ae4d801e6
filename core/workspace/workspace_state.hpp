#pragma once
// WorkspaceState: the folders opened in this run and the recent-folder list,
// behind one poisonable lock. list, read, write and mkdir hold the lock for
// all their disk work, and so does the rewrite of recent-folders.json, so
// within the program they never overlap.
//   - Opened folders are numbered from 1 (`rootId`) and never forgotten
//     during a run; opening a folder again gives it another number. Each
//     keeps its canonical path and which folder it was (device, inode and
//     the birth time where the file system keeps one), so a folder moved,
//     replaced or recreated under that path is told apart.
//   - The root number and the write sequence are checked increments:
//     running out poisons the lock and every later request is `unavailable`.
//   - A task that throws while holding the lock leaves it poisoned.
// The clock and file system are injected so tests run on fakes.
// Thread: any; the data only under the lock.
//
// Usage:
//   auto state = load_workspace_state({.files = &platform::system_files(), .recent_file = path});
//   auto answer = handle_workspace_request(*state, request);

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/poisonable.hpp"
#include "core/files/file_state.hpp"
#include "core/workspace/recent_folders.hpp"
#include "platform/files.hpp"

namespace orlix::workspace {

struct OpenedRoot {
  std::string path;  // canonical: absolute, no link, no "." or ".."
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // A recreated folder may get the inode back, never its birth time.
  std::optional<platform::FileTime> created;
};

struct WorkspaceData {
  std::vector<RecentRecord> recent;
  std::uint64_t next_root = 0;
  std::map<std::uint64_t, OpenedRoot> roots;
  std::uint64_t write_sequence = 0;
};

struct WorkspaceStateOptions {
  platform::Files* files = nullptr;          // system_files() when null
  files::NanoClock now_ns{};                 // the system clock when empty
  std::optional<std::string> recent_file{};  // none: recent folders are not kept
};

class WorkspaceState {
 public:
  explicit WorkspaceState(WorkspaceStateOptions options, std::vector<RecentRecord> recent = {});

  platform::Files& files() const { return *files_; }
  base::Uint128 now_ns() const { return now_ns_(); }
  const files::NanoClock& clock() const { return now_ns_; }
  const std::optional<std::string>& recent_file() const { return recent_file_; }
  base::Poisonable<WorkspaceData>& data() { return data_; }

 private:
  platform::Files* files_;
  files::NanoClock now_ns_;
  std::optional<std::string> recent_file_;
  base::Poisonable<WorkspaceData> data_;
};

// A new state with the recent list read from options.recent_file; never fails.
std::shared_ptr<WorkspaceState> load_workspace_state(WorkspaceStateOptions options);

}  // namespace orlix::workspace
