#pragma once
// The request document of desktop_files, read strictly: a JSON object
// tagged by `action`, one of eleven names. For the seven actions with
// fields every listed field is required, any other key is refused, and so
// is a field given twice; the four without fields ignore other keys.
// `offset`, `length` and `totalBytes` are JSON integers from 0 to 2^64-1
// (no sign, fraction, exponent, string or null).
// A refusal names the key at fault and the reader's reason ("unknown field
// `path`, ...", "missing field `token`", "duplicate field `token`",
// "unknown variant `x`, ...", "invalid type: ..."), which the dispatcher
// wraps into the framework's invalid-argument text.
// Pure functions; any thread.
//
// Usage:
//   auto request = read_files_call_request(R"({"request":{"action":"poll"}})");
//   if (!request) reject(invalid_args_message("desktop_files", "request", request.error().reason));
//   auto answer = handle_files_request(state, *request);

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlix::files {

enum class FilesAction {
  ready, poll, read_chunk, acknowledge, dismiss, dismiss_refusals, reset,
  begin_write, write_chunk, commit_write, abort_write,
};

std::string_view action_name(FilesAction action);

struct FilesRequest {
  FilesAction action = FilesAction::poll;
  std::string token;              // token, or writeToken for the write actions
  std::string expected_revision;  // begin_write
  std::string base64;             // write_chunk
  std::uint64_t offset = 0;       // read_chunk, write_chunk
  std::uint64_t length = 0;       // read_chunk
  std::uint64_t total_bytes = 0;  // begin_write
  friend bool operator==(const FilesRequest&, const FilesRequest&) = default;
};

struct RequestFault {
  std::string key;     // "action", or the field at fault
  std::string reason;  // the reader's message
  friend bool operator==(const RequestFault&, const RequestFault&) = default;
};

// From an already parsed value. A repeated key is caught here only where
// the value kept both copies; parse_files_request_text sees every repeat.
std::expected<FilesRequest, RequestFault> parse_files_request(const nlohmann::ordered_json& value);

// From the request's JSON text, through the strict reader.
std::expected<FilesRequest, RequestFault> parse_files_request_text(std::string_view text);

// From desktop_files' raw call text (the page's whole argument object):
// its one `request` member, read as parse_files_request_text reads it. A
// `request` given twice is refused ("duplicate field `request`"); repeats in
// other members are not the request's concern.
std::expected<FilesRequest, RequestFault> read_files_call_request(std::string_view call_text);

}  // namespace orlix::files
