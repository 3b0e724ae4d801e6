/*
 * Connects an application to core/files. Each call looks up the FileState in the application it is
 * given, so the object itself holds nothing but its options. The state has to be registered on the
 * builder first, or the later lookups find none.
 */
#include "app/files/local_files.hpp"

#include <unistd.h>

#include <utility>

#include "core/files/file_error.hpp"
#include "core/files/files_handler.hpp"
#include "core/files/local_file_opener.hpp"

namespace orlix::app {

DesktopLocalFiles::DesktopLocalFiles(LocalFilesOptions options) : options_(std::move(options)) {
  // Zero counts as unset and is replaced once, here, so every state made later carries the same
  // id. It shows up in hex in the file tokens: process 4660 gives "file-1234-".
  if (options_.process_id == 0) options_.process_id = static_cast<std::uint64_t>(::getpid());
}

void DesktopLocalFiles::manage_states(fw::AppBuilder& builder) {
  // The options are copied, not moved out, so a further builder gets the same setup in a state of
  // its own.
  builder.manage(std::make_shared<files::FileState>(files::FileStateOptions{
      .files = options_.files, .now_ns = options_.now_ns, .process_id = options_.process_id}));
}

void DesktopLocalFiles::open_command_line_files(fw::AppHandle& app, const std::vector<std::string>& arguments,
                                                const std::string& working_folder) {
  auto state = app.try_state<files::FileState>();
  if (!state) return;
  // Refusals stay in the state for the page; the count is not needed here.
  (void)files::open_command_line_files(*state, arguments, working_folder);
}

base::RecordResult<Json> DesktopLocalFiles::handle_files_request(fw::AppHandle& app,
                                                                 const files::FilesRequest& request) {
  auto state = app.try_state<files::FileState>();
  // A missing state comes back in the same result type as a core/files refusal, so callers need no
  // separate case.
  if (!state) return base::fail_record(std::string(files::kUnavailable), std::string(files::kStateUnavailableMessage));
  return files::handle_files_request(*state, request);
}

std::shared_ptr<DesktopLocalFiles> make_local_files(LocalFilesOptions options) {
  return std::make_shared<DesktopLocalFiles>(std::move(options));
}

}  // namespace orlix::app
