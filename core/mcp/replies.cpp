/*
 * Turns a reply line into a typed result or a BridgeReadError. The read_ functions parse the line
 * through from_text and hand the tree to the matching _of function, which callers can also use on
 * a tree they have parsed already. Those functions ask refusal() first and then walk the tree with
 * member() and string_member(), which give null for anything absent or of the wrong type, so odd
 * input ends in an error kind or a skipped item. The pointers point into the parsed tree; what is
 * returned is copied out of it.
 */
#include "core/mcp/replies.hpp"

#include <limits>

#include "core/base/strict_json.hpp"

namespace orlix::mcp {
namespace {

using Kind = BridgeReadError::Kind;

std::unexpected<BridgeReadError> error(Kind kind, std::string message = {}) {
  return std::unexpected(BridgeReadError{kind, std::move(message)});
}

// A member of an object; nothing for a missing member or a non-object.
const Json* member(const Json* value, std::string_view name) {
  // Null is accepted as input so that lookups nest: in member(member(&reply, "result"), "tools") a
  // missing "result" simply gives null again.
  if (value == nullptr || !value->is_object()) return nullptr;
  auto it = value->find(name);
  return it == value->end() ? nullptr : &*it;
}

// Returns a pointer to the string inside the tree, not a copy; it is valid only while that Json
// lives and is unchanged.
const std::string* string_member(const Json* value, std::string_view name) {
  const Json* found = member(value, name);
  return found != nullptr && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

bool is_error_flag(const Json* result) {
  const Json* flag = member(result, "isError");
  return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

// The common first steps: a JSON-RPC error wins over any result.
std::optional<BridgeReadError> refusal(const Json& reply) {
  // Presence decides, not the value: even "error":null makes the reply refused, since member()
  // then points at a null value and is not itself null.
  if (member(&reply, "error") == nullptr) return std::nullopt;
  const std::string* message = string_member(member(&reply, "error"), "message");
  return BridgeReadError{Kind::refused, message ? *message : "the bridge refused the request"};
}

// T follows from the reader passed in. The tree lives only for this call, so a reader must not
// return anything that points into it.
template <class T>
ReadResult<T> from_text(std::string_view line, ReadResult<T> (*reader)(const Json&)) {
  std::optional<Json> reply = parse_reply(line);
  if (!reply) return error(Kind::unreadable);
  return reader(*reply);
}

}  // namespace

std::string read_error_text(const BridgeReadError& e) {
  switch (e.kind) {
    case Kind::unreadable: return std::string(kUnreadableText);
    case Kind::missing_model: return std::string(kMissingModelText);
    case Kind::refused:
    case Kind::read_refused: return e.message;
  }
  // Reached only by a kind outside the enum's named values.
  return std::string(kUnreadableText);
}

std::optional<Json> parse_reply(std::string_view trimmed_line) {
  auto parsed = base::parse_strict_json(trimmed_line, {.max_depth = kMaxReplyDepth});
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool matches_id(const Json& reply, std::int64_t id) {
  const Json* found = member(&reply, "id");
  if (found == nullptr) return false;
  // Unsigned values go first because is_number_integer() is true for them as well. Without the
  // range test 9223372036854775808 would turn into the lowest signed value on conversion and match
  // that id.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
           static_cast<std::int64_t>(value) == id;
  }
  if (found->is_number_integer()) return found->get<std::int64_t>() == id;
  return false;
}

// Parses the whole line and then drops the tree; with a parsed reply at hand, matches_id gives the
// same answer without a second parse.
bool reply_matches(std::string_view trimmed_line, std::int64_t id) {
  std::optional<Json> reply = parse_reply(trimmed_line);
  return reply && matches_id(*reply, id);
}

// Two layers of JSON are read here: the reply, and the value written as text inside its first text
// item.
ReadResult<ModelInfo> model_info_of(const Json& reply) {
  if (auto refused = refusal(reply)) return std::unexpected(std::move(*refused));
  const Json* result = member(&reply, "result");
  if (result == nullptr) return error(Kind::unreadable);
  const Json* content = member(result, "content");
  if (content == nullptr || !content->is_array()) return error(Kind::unreadable);
  // Stays null when no item has the type "text"; string_member() then gives null too, and the
  // reply is unreadable.
  const Json* text_item = nullptr;
  for (const Json& item : *content) {
    const std::string* type = string_member(&item, "type");
    if (type != nullptr && *type == "text") {
      text_item = &item;
      break;
    }
  }
  const std::string* text = string_member(text_item, "text");
  if (text == nullptr) return error(Kind::unreadable);
  // Owns the tree that message, file and version point into, so it has to outlive their use below.
  std::optional<Json> inner = parse_reply(*text);
  if (!inner) return error(Kind::unreadable);
  // Tested after the inner parse, so an isError reply whose text is not JSON counts as unreadable
  // and not as a refused read.
  if (is_error_flag(result)) {
    const std::string* message = string_member(&*inner, "message");
    return error(Kind::read_refused, message ? *message : "the bridge refused the read");
  }
  const std::string* file = string_member(member(&*inner, "model"), "file");
  const std::string* version = string_member(&*inner, "staadVersion");
  if (file == nullptr || file->empty() || version == nullptr || version->empty())
    return error(Kind::missing_model);
  return ModelInfo{.file = *file, .staad_version = *version};
}

ReadResult<std::vector<CensusTool>> census_tools_of(const Json& reply) {
  if (auto refused = refusal(reply)) return std::unexpected(std::move(*refused));
  const Json* tools = member(member(&reply, "result"), "tools");
  if (tools == nullptr || !tools->is_array()) return error(Kind::unreadable);
  std::vector<CensusTool> census;
  for (const Json& tool : *tools) {
    const std::string* name = string_member(&tool, "name");
    // One tool without a name fails the whole census, where bridge_tools_of skips such a tool and
    // goes on.
    if (name == nullptr) return error(Kind::missing_model);
    CensusTool entry{.name = *name, .arguments = {}};
    const Json* properties = member(member(&tool, "inputSchema"), "properties");
    // The object test is needed for it.key(), which throws on an array's iterator. A tool without
    // usable properties stays in the census with no arguments.
    if (properties != nullptr && properties->is_object()) {
      for (auto it = properties->begin(); it != properties->end(); ++it) entry.arguments.push_back(it.key());
    }
    census.push_back(std::move(entry));
  }
  if (census.empty()) return error(Kind::missing_model);
  return census;
}

ReadResult<std::vector<BridgeTool>> bridge_tools_of(const Json& reply) {
  if (auto refused = refusal(reply)) return std::unexpected(std::move(*refused));
  const Json* tools = member(member(&reply, "result"), "tools");
  if (tools == nullptr || !tools->is_array()) return error(Kind::unreadable);
  std::vector<BridgeTool> listed;
  for (const Json& tool : *tools) {
    const std::string* name = string_member(&tool, "name");
    const Json* schema = member(&tool, "inputSchema");
    // The schema is required because BridgeTool carries it on as it came; a missing description
    // only becomes empty.
    if (name == nullptr || schema == nullptr || !schema->is_object()) continue;
    const std::string* description = string_member(&tool, "description");
    listed.push_back({.name = *name, .description = description ? *description : "", .input_schema = *schema});
  }
  if (listed.empty()) return error(Kind::missing_model);
  return listed;
}

ReadResult<CallOutcome> call_result_of(const Json& reply) {
  if (auto refused = refusal(reply)) return std::unexpected(std::move(*refused));
  const Json* result = member(&reply, "result");
  if (result == nullptr) return error(Kind::unreadable);
  const Json* content = member(result, "content");
  // Missing content is missing_model here but unreadable in model_info_of; the two lead to
  // different texts in read_error_text.
  if (content == nullptr || !content->is_array()) return error(Kind::missing_model);
  std::string text;
  // A flag and not text.empty(), because an empty first piece still counts: "" and "y" join to
  // "\ny".
  bool first = true;
  for (const Json& item : *content) {
    const std::string* piece = string_member(&item, "text");
    if (piece == nullptr) continue;
    if (!first) text += '\n';
    text += *piece;
    first = false;
  }
  if (text.empty()) return error(Kind::missing_model);
  // A call the tool reports as failed is still a value, with its text and ok false; the error side
  // is for replies that give no such text.
  return CallOutcome{.text = std::move(text), .ok = !is_error_flag(result)};
}

ReadResult<ModelInfo> read_model_info(std::string_view line) { return from_text(line, &model_info_of); }
ReadResult<std::vector<CensusTool>> read_census_tools(std::string_view line) {
  return from_text(line, &census_tools_of);
}
ReadResult<std::vector<BridgeTool>> read_bridge_tools(std::string_view line) {
  return from_text(line, &bridge_tools_of);
}
ReadResult<CallOutcome> read_call_result(std::string_view line) { return from_text(line, &call_result_of); }

}  // namespace orlix::mcp
