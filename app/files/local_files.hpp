#pragma once
// The real local-files half of the LocalFiles seam: FileState as managed
// state, the command-line files of the first start and of every handed-over
// start, and the desktop_files requests, all through core/files. The
// workspace half (folders, the picker, recent folders) is another seam's;
// its calls are passed to `workspace` unchanged.
//   - manage_states makes a fresh FileState for each application it is
//     given, before that application exists, with this process's id.
//   - Without a FileState (an application built without manage_states) a
//     request is answered `unavailable` and command-line files are ignored.
//   - read_files_request refuses what the core reader refuses; the raw
//     form (read_files_arguments) also refuses a field given twice.
//   - The trusted-caller check is the dispatcher's, before and inside the
//     blocking step; nothing here checks the caller.
// Thread: any; requests block and belong on the blocking pool; the opener
// runs on the thread that calls it (set-up, the second-start callback).
//
// Usage:
//   auto files = make_local_files({.workspace = inert_workspace});
//   files->manage_states(builder);                      // before build()
//   files->open_command_line_files(app, {"orlix", "plan.orlix"}, "/home/me");
//   auto answer = files->handle_files_request(app, Json{{"action", "poll"}});

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/seams.hpp"
#include "core/files/file_state.hpp"
#include "framework/ipc/args.hpp"
#include "platform/files.hpp"

namespace orlix::app {

struct LocalFilesOptions {
  std::shared_ptr<LocalFiles> workspace;  // takes every workspace call
  platform::Files* files = nullptr;       // the system's files when null
  files::NanoClock now_ns{};              // the system clock when empty
  std::uint64_t process_id = 0;           // this process's id when 0
};

class DesktopLocalFiles final : public LocalFiles {
 public:
  explicit DesktopLocalFiles(LocalFilesOptions options);

  void manage_states(fw::AppBuilder& builder) override;
  void open_command_line_files(fw::AppHandle& app, const std::vector<std::string>& arguments,
                               const std::string& working_folder) override;
  base::Result<Json> read_files_request(const Json& value) override;
  // The raw arguments of the call as well, so a repeated member is refused.
  base::Result<Json> read_files_arguments(const fw::Args& args, const Json& value) override;
  base::RecordResult<Json> handle_files_request(fw::AppHandle& app, const Json& request) override;

  void load_workspace_state(fw::AppHandle& app, const std::string& recent_folders_path) override;
  base::Result<WorkspaceRequest> read_workspace_request(const Json& value) override;
  base::RecordResult<Json> pick_workspace_folder(fw::AppHandle& app, const Json& request) override;
  base::RecordResult<Json> handle_workspace_request(fw::AppHandle& app, const Json& request) override;

 private:
  LocalFilesOptions options_;
};

std::shared_ptr<DesktopLocalFiles> make_local_files(LocalFilesOptions options);

}  // namespace orlix::app
