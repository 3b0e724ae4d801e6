#pragma once
// Reading the `request` argument of desktop_files. The framework's parsed
// arguments keep one copy of a member given twice, so the strict reading
// goes back to the raw text the page sent: a field given twice is refused
// there, as is a `request` member given twice. The value that reads is
// handed on as the framework parsed it.
//   - Failures are the reader's reason ("duplicate field `token`",
//     "unknown field `path`, expected one of ..."); the dispatcher wraps it
//     into the framework's invalid-argument text for `request`.
//   - top_level_member_texts finds a member's raw value text in an object
//     text the framework has already accepted as JSON.
// Pure functions; any thread.
//
// Usage:
//   fw::Args args("desktop_files", R"({"request":{"action":"poll"}})");
//   auto request = read_files_argument(args, *args.get<nlohmann::ordered_json>("request"));
//   if (!request) reject(fw::invalid_args_message("desktop_files", "request", request.error().message));
//   auto answer = local_files->handle_files_request(app, *request);

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "framework/ipc/args.hpp"

namespace orlix::app {

// From the parsed value alone: a repeat the parser collapsed goes unseen.
base::Result<nlohmann::ordered_json> read_files_request_value(const nlohmann::ordered_json& value);

// From the call's raw arguments, `value` being the `request` member the
// framework read from them: every repeat is seen.
base::Result<nlohmann::ordered_json> read_files_argument(const fw::Args& args,
                                                         const nlohmann::ordered_json& value);

// The raw text of every top-level member named `key`, in order. Empty when
// there is none or `object_text` is not a JSON object.
std::vector<std::string_view> top_level_member_texts(std::string_view object_text, std::string_view key);

}  // namespace orlix::app
