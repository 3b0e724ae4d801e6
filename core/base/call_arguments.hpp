#pragma once
// The strict reader of one command call's raw argument text. A framework's
// parsed arguments keep one copy of a member given twice, so a command that
// must refuse a repeat reads its members here, from the text the page sent:
//   - call_member_text: the exact text of the one top-level member named
//     `key`; "missing field `key`" when there is none (or the text is no
//     JSON object), "duplicate field `key`" when it is given twice. Repeats
//     among the other members are not this member's concern.
//   - read_call_member: that member read by the strict reader
//     (parse_strict_json); a name repeated anywhere inside it reads
//     "duplicate field `name`", any other fault the strict reader's message.
//   - read_call_object: the same, and the value must be a JSON object
//     ("expected an object").
// Refusals are reasons: the caller wraps them into its invalid-argument text.
// Pure functions; any thread.
//
// Usage:
//   auto request = read_call_object(R"({"request":{"op":"status"}})", "request");
//   if (!request) reject(invalid_args_message("desktop_services", "request", request.error().message));
//   ORLIX_TRY(std::string_view text, call_member_text(raw, "request"));   // for a reader of its own

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/strict_json.hpp"

namespace orlix::base {

Result<std::string_view> call_member_text(std::string_view call_text, std::string_view key);

Result<nlohmann::ordered_json> read_call_member(std::string_view call_text, std::string_view key,
                                                const JsonLimits& limits = {});

Result<nlohmann::ordered_json> read_call_object(std::string_view call_text, std::string_view key,
                                                const JsonLimits& limits = {});

}  // namespace orlix::base
