#include "app/files/local_files.hpp"

#include <unistd.h>

#include <string_view>
#include <utility>

#include "app/files/files_argument.hpp"
#include "core/files/file_error.hpp"
#include "core/files/files_handler.hpp"
#include "core/files/local_file_opener.hpp"

namespace orlix::app {
namespace {

// What the page is told when a request that never passed the reader comes
// here anyway: the same as a blocking step that did not finish.
constexpr std::string_view kRequestDidNotRun = "The local file operation did not finish.";

}  // namespace

DesktopLocalFiles::DesktopLocalFiles(LocalFilesOptions options) : options_(std::move(options)) {
  ORLIX_ASSERT(options_.workspace != nullptr);
  if (options_.process_id == 0) options_.process_id = static_cast<std::uint64_t>(::getpid());
}

void DesktopLocalFiles::manage_states(fw::AppBuilder& builder) {
  builder.manage(std::make_shared<files::FileState>(files::FileStateOptions{
      .files = options_.files, .now_ns = options_.now_ns, .process_id = options_.process_id}));
  options_.workspace->manage_states(builder);
}

void DesktopLocalFiles::open_command_line_files(fw::AppHandle& app, const std::vector<std::string>& arguments,
                                                const std::string& working_folder) {
  auto state = app.try_state<files::FileState>();
  if (!state) return;
  // Refusals stay in the state for the page; the count is not needed here.
  (void)files::open_command_line_files(*state, arguments, working_folder);
}

base::Result<Json> DesktopLocalFiles::read_files_request(const Json& value) {
  return read_files_request_value(value);
}

base::Result<Json> DesktopLocalFiles::read_files_arguments(const fw::Args& args, const Json& value) {
  return read_files_argument(args, value);
}

base::RecordResult<Json> DesktopLocalFiles::handle_files_request(fw::AppHandle& app, const Json& request) {
  auto state = app.try_state<files::FileState>();
  if (!state) return base::fail_record(std::string(files::kUnavailable), std::string(files::kStateUnavailableMessage));
  auto parsed = files::parse_files_request(request);
  if (!parsed) return base::fail_record(std::string(files::kUnavailable), std::string(kRequestDidNotRun));
  return files::handle_files_request(*state, *parsed);
}

void DesktopLocalFiles::load_workspace_state(fw::AppHandle& app, const std::string& recent_folders_path) {
  options_.workspace->load_workspace_state(app, recent_folders_path);
}

base::Result<WorkspaceRequest> DesktopLocalFiles::read_workspace_request(const Json& value) {
  return options_.workspace->read_workspace_request(value);
}

base::RecordResult<Json> DesktopLocalFiles::pick_workspace_folder(fw::AppHandle& app, const Json& request) {
  return options_.workspace->pick_workspace_folder(app, request);
}

base::RecordResult<Json> DesktopLocalFiles::handle_workspace_request(fw::AppHandle& app, const Json& request) {
  return options_.workspace->handle_workspace_request(app, request);
}

std::shared_ptr<DesktopLocalFiles> make_local_files(LocalFilesOptions options) {
  return std::make_shared<DesktopLocalFiles>(std::move(options));
}

}  // namespace orlix::app
