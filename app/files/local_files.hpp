#pragma once
// app/files owns local worksheets as the program wires them: the LocalFiles
// seam over core/files (desktop_files and the files of the command line).
//
// The real LocalFiles seam: FileState as managed state, the command-line
// files of the first start and of every handed-over start, and the
// desktop_files requests, all through core/files.
//   - manage_states makes a fresh FileState for each application it is
//     given, before that application exists, with this process's id.
//   - Without a FileState (an application built without manage_states) a
//     request is answered `unavailable` and command-line files are ignored.
//   - Requests arrive read: the dispatcher reads them strictly from the call
//     text (files::read_files_call_request) and checks the caller, before
//     and inside the blocking step; nothing here checks the caller.
// Thread: any; requests block and belong on the blocking pool; the opener
// runs on the thread that calls it (set-up, the second-start callback).
//
// Usage:
//   auto files = make_local_files({});
//   files->manage_states(builder);                      // before build()
//   files->open_command_line_files(app, {"orlix", "plan.orlix"}, "/home/me");
//   auto answer = files->handle_files_request(app, request);   // a files::FilesRequest

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/seams/local_files.hpp"
#include "core/files/file_state.hpp"
#include "platform/files.hpp"

namespace orlix::app {

struct LocalFilesOptions {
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
  base::RecordResult<Json> handle_files_request(fw::AppHandle& app, const files::FilesRequest& request) override;

 private:
  LocalFilesOptions options_;
};

std::shared_ptr<DesktopLocalFiles> make_local_files(LocalFilesOptions options);

}  // namespace orlix::app
