#pragma once
// Reading the bridge's replies. Every line goes through the strict reader
// (parse_reply: one JSON value, nothing after it but white space, no member
// name twice in an object, nesting at most 256 deep).
//   - reply_matches(line, id): the line parses, is an object, and its "id"
//     is a JSON integer equal to id (digits only, or a minus and digits;
//     not a fraction, an exponent, a string or beyond 64 signed bits).
//   - The four readers first: a line that does not parse is Unreadable; a
//     member "error" (of any type) makes the reply Refused with the error's
//     string "message" (an empty one stays empty), else "the bridge refused
//     the request"; otherwise they look at "result" (a member of something
//     that is not an object is never there).
//   - read_model_info: the first item of "result"."content" whose "type"
//     is "text" decides; its "text" must hold one JSON value (else
//     Unreadable). "isError" true (the boolean) is ReadRefused with that
//     value's string "message", else "the bridge refused the read". Other-
//     wise "model"."file" and "staadVersion" must be non-empty strings,
//     taken untrimmed; else MissingModel.
//   - read_census_tools: "result"."tools" must be an array (Unreadable);
//     every tool needs a string "name" (else MissingModel for the whole
//     reply); its arguments are the member names of
//     "inputSchema"."properties" in the order received; none is MissingModel.
//   - read_bridge_tools: only tools with a string "name" and an object
//     "inputSchema" are listed (description: its string, else ""); none is
//     MissingModel.
//   - read_call_result: no "result" is Unreadable; "content" missing or not
//     an array is MissingModel; the text joins every item's string "text"
//     with one line feed; an empty text is MissingModel; ok is false only
//     for "isError" true (the boolean).
//   - read_error_text: Unreadable "the bridge answered something this shell
//     could not read"; MissingModel "the bridge answered without naming the
//     open model"; Refused and ReadRefused their message.
// Pure functions; any thread.
//
// Usage:
//   if (!reply_matches(line, 3)) continue;
//   auto outcome = read_call_result(line);
//   CallOutcome shown = outcome ? *outcome : CallOutcome{read_error_text(outcome.error()), false};

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orlix::mcp {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxReplyDepth = 256;

struct ModelInfo {
  std::string file;
  std::string staad_version;
  friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

struct CensusTool {
  std::string name;
  std::vector<std::string> arguments;
  friend bool operator==(const CensusTool&, const CensusTool&) = default;
};

struct BridgeTool {
  std::string name;
  std::string description;
  Json input_schema;
  friend bool operator==(const BridgeTool&, const BridgeTool&) = default;
};

struct CallOutcome {
  std::string text;
  bool ok = false;
  friend bool operator==(const CallOutcome&, const CallOutcome&) = default;
};

struct BridgeReadError {
  enum class Kind { unreadable, refused, read_refused, missing_model };
  Kind kind = Kind::unreadable;
  std::string message;  // refused, read_refused
  friend bool operator==(const BridgeReadError&, const BridgeReadError&) = default;
};

inline constexpr std::string_view kUnreadableText = "the bridge answered something this shell could not read";
inline constexpr std::string_view kMissingModelText = "the bridge answered without naming the open model";

std::string read_error_text(const BridgeReadError& error);

std::optional<Json> parse_reply(std::string_view trimmed_line);

bool reply_matches(std::string_view trimmed_line, std::int64_t id);
bool matches_id(const Json& reply, std::int64_t id);

template <class T>
using ReadResult = std::expected<T, BridgeReadError>;

ReadResult<ModelInfo> read_model_info(std::string_view trimmed_line);
ReadResult<std::vector<CensusTool>> read_census_tools(std::string_view trimmed_line);
ReadResult<std::vector<BridgeTool>> read_bridge_tools(std::string_view trimmed_line);
ReadResult<CallOutcome> read_call_result(std::string_view trimmed_line);

// The same, for a reply that parse_reply has read already.
ReadResult<ModelInfo> model_info_of(const Json& reply);
ReadResult<std::vector<CensusTool>> census_tools_of(const Json& reply);
ReadResult<std::vector<BridgeTool>> bridge_tools_of(const Json& reply);
ReadResult<CallOutcome> call_result_of(const Json& reply);

}  // namespace orlix::mcp
