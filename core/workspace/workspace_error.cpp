/*
 * Builds the failure values that workspace code returns, each as a std::unexpected that converts
 * to whatever WorkspaceResult<T> the caller returns, and passes the record to the files serializer
 * for its JSON form.
 */
#include "core/workspace/workspace_error.hpp"

#include <string>

#include "core/files/file_error.hpp"

namespace orlix::workspace {

std::unexpected<WorkspaceError> workspace_failure(std::string_view code, std::string_view message) {
  return std::unexpected(WorkspaceError{std::string(code), std::string(message)});
}

std::unexpected<WorkspaceError> state_unavailable() {
  return workspace_failure(kUnavailable, kStateUnavailableMessage);
}

std::unexpected<WorkspaceError> workspace_io_error(std::string_view context, int error_number) {
  std::string message(context);
  message += ": ";
  message += platform::os_error_text(error_number);
  return std::unexpected(WorkspaceError{std::string(kIo), std::move(message)});
}

// Forwards to the numeric overload, so an OsError and a bare error number with the same code give
// the same text.
std::unexpected<WorkspaceError> workspace_io_error(std::string_view context, const platform::OsError& error) {
  return workspace_io_error(context, error.code);
}

// Both records are {code, message}: one writer.
nlohmann::ordered_json workspace_error_to_json(const WorkspaceError& error) { return files::to_json(error); }

}  // namespace orlix::workspace
