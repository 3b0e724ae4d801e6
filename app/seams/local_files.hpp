#pragma once
// The local worksheets named on the command line (desktop_files): FileState,
// the files of the first start and of every handed-over start, and the
// requests, which arrive read (files::FilesRequest, read strictly from the
// call text by the dispatcher).
//
// Usage:
//   seams.files->manage_states(builder);                           // before build()
//   seams.files->open_command_line_files(app, {"orlix", "plan.orlix"}, "/home/me");
//   auto answer = seams.files->handle_files_request(app, request); // blocking pool
//
// Thread: as stated per call. "handle_*" blocks: never on the UI thread (the
// dispatcher checks).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/files/files_request.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

using Json = nlohmann::ordered_json;

class LocalFiles {
 public:
  virtual ~LocalFiles() = default;
  // Registers FileState with the application (entry point).
  virtual void manage_states(fw::AppBuilder& builder) = 0;
  // Any thread. `arguments` is the program name first.
  virtual void open_command_line_files(fw::AppHandle& app, const std::vector<std::string>& arguments,
                                       const std::string& working_folder) = 0;
  // Success: the response value; failure: the FileError record.
  virtual base::RecordResult<Json> handle_files_request(fw::AppHandle& app, const files::FilesRequest& request) = 0;
};

}  // namespace orlix::app
