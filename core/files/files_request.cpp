/*
 * Turns the text or JSON of one call into a FilesRequest, or into a fault that names the key at
 * the root of the problem. A table of actions and their fields drives the checks.
 * read_files_call_request cuts the request's text out of the call, parse_files_request_text reads
 * it strictly, and parse_files_request compares the result with the table. Actions without fields
 * skip the field checks, which is why repeated keys get a second look in the text step.
 */
#include "core/files/files_request.hpp"

#include <array>
#include <span>
#include <vector>

#include "core/base/call_arguments.hpp"
#include "core/base/json_wording.hpp"
#include "core/base/strict_json.hpp"

namespace orlix::files {
namespace {

using Json = nlohmann::ordered_json;

enum class FieldKind { string, integer };

struct Field {
  std::string_view name;
  FieldKind kind;
};

// The names and field lists are views into constants that live as long as the program, so a shape
// can be used without copying.
struct ActionShape {
  std::string_view name;
  FilesAction action;
  std::span<const Field> fields;
  bool strict;  // the actions without fields ignore other keys
};

constexpr Field kReadChunk[] = {
    {"token", FieldKind::string}, {"offset", FieldKind::integer}, {"length", FieldKind::integer}};
constexpr Field kTokenOnly[] = {{"token", FieldKind::string}};
constexpr Field kBeginWrite[] = {
    {"token", FieldKind::string}, {"expectedRevision", FieldKind::string}, {"totalBytes", FieldKind::integer}};
constexpr Field kWriteChunk[] = {
    {"writeToken", FieldKind::string}, {"offset", FieldKind::integer}, {"base64", FieldKind::string}};
// The JSON name differs from "token", but both end up in the request's token, and the action tells
// which kind it is.
constexpr Field kWriteTokenOnly[] = {{"writeToken", FieldKind::string}};

// The order shows in the "expected one of" message. A new action needs a row here and a higher
// count, or it will not be recognised.
constexpr std::array<ActionShape, 11> kShapes = {{
    {"ready", FilesAction::ready, {}, false},
    {"poll", FilesAction::poll, {}, false},
    {"read_chunk", FilesAction::read_chunk, kReadChunk, true},
    {"acknowledge", FilesAction::acknowledge, kTokenOnly, true},
    {"dismiss", FilesAction::dismiss, kTokenOnly, true},
    {"dismiss_refusals", FilesAction::dismiss_refusals, {}, false},
    {"reset", FilesAction::reset, {}, false},
    {"begin_write", FilesAction::begin_write, kBeginWrite, true},
    {"write_chunk", FilesAction::write_chunk, kWriteChunk, true},
    {"commit_write", FilesAction::commit_write, kWriteTokenOnly, true},
    {"abort_write", FilesAction::abort_write, kWriteTokenOnly, true},
}};

std::unexpected<RequestFault> fault(std::string_view key, std::string reason) {
  return std::unexpected(RequestFault{std::string(key), std::move(reason)});
}

std::expected<std::uint64_t, RequestFault> read_integer(std::string_view key, const Json& value) {
  auto number = base::read_json_u64(value);
  if (!number) return fault(key, std::move(number.error().message));
  return *number;
}

// The caller has already checked the type, since get would throw on another one. The number is 0
// for string fields and is not used for them. A name without a branch here is dropped silently, so
// a new field in the table needs one.
void store(FilesRequest& out, std::string_view name, const Json& value, std::uint64_t number) {
  if (name == "token" || name == "writeToken") out.token = value.get<std::string>();
  else if (name == "expectedRevision") out.expected_revision = value.get<std::string>();
  else if (name == "base64") out.base64 = value.get<std::string>();
  else if (name == "offset") out.offset = number;
  else if (name == "length") out.length = number;
  else if (name == "totalBytes") out.total_bytes = number;
}

}  // namespace

std::string_view action_name(FilesAction action) {
  for (const ActionShape& shape : kShapes) {
    if (shape.action == action) return shape.name;
  }
  return "unknown";
}

std::expected<FilesRequest, RequestFault> parse_files_request(const Json& value) {
  if (!value.is_object()) {
    return fault("action", "invalid type: " + base::describe_json_value(value) + ", expected internally tagged enum");
  }
  const Json* action = nullptr;
  // The walk covers the whole object and does not stop at the first match, so that a second
  // "action" is noticed.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() != "action") continue;
    if (action != nullptr) return fault("action", "duplicate field `action`");
    action = &it.value();
  }
  if (action == nullptr) return fault("action", "missing field `action`");
  if (!action->is_string()) {
    return fault("action", "invalid type: " + base::describe_json_value(*action) + ", expected variant identifier");
  }
  const std::string& name = action->get_ref<const std::string&>();
  const ActionShape* shape = nullptr;
  for (const ActionShape& candidate : kShapes) {
    if (candidate.name == name) shape = &candidate;
  }
  if (shape == nullptr) {
    std::vector<std::string_view> names;
    for (const ActionShape& candidate : kShapes) names.push_back(candidate.name);
    return fault("action", "unknown variant `" + name + "`, expected one of " + base::backquoted_list(names));
  }

  FilesRequest out;
  out.action = shape->action;
  // Other keys are not looked at for these actions, so {"action":"poll","x":1} is accepted.
  if (!shape->strict) return out;

  std::vector<bool> seen(shape->fields.size(), false);
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "action") continue;
    // The number of fields stands for "not found", since valid indexes end one below it.
    std::size_t index = shape->fields.size();
    for (std::size_t i = 0; i < shape->fields.size(); ++i) {
      if (shape->fields[i].name == it.key()) index = i;
    }
    if (index == shape->fields.size()) {
      std::vector<std::string_view> names;
      for (const Field& field : shape->fields) names.push_back(field.name);
      return fault(it.key(), "unknown field `" + it.key() + "`, expected one of " + base::backquoted_list(names));
    }
    const Field& field = shape->fields[index];
    if (seen[index]) return fault(field.name, "duplicate field `" + std::string(field.name) + "`");
    seen[index] = true;
    std::uint64_t number = 0;
    if (field.kind == FieldKind::string) {
      if (!it.value().is_string()) {
        return fault(field.name, "invalid type: " + base::describe_json_value(it.value()) + ", expected a string");
      }
    } else {
      auto read = read_integer(field.name, it.value());
      if (!read) return std::unexpected(std::move(read.error()));
      number = *read;
    }
    store(out, field.name, it.value(), number);
  }
  // Missing fields are looked for after the walk, so an unknown or mistyped key is reported first.
  // With several missing, the table's order decides: read_chunk with nothing but "length" reports
  // "token".
  for (std::size_t i = 0; i < shape->fields.size(); ++i) {
    if (!seen[i]) return fault(shape->fields[i].name, "missing field `" + std::string(shape->fields[i].name) + "`");
  }
  return out;
}

std::expected<FilesRequest, RequestFault> parse_files_request_text(std::string_view text) {
  auto doc = base::parse_strict_json(text, {.max_depth = 128});
  if (doc) return parse_files_request(*doc);
  // Other reading errors belong to no single field, so they are reported against the request as a
  // whole.
  if (doc.error().kind != base::JsonErrorKind::duplicate_key) return fault("request", doc.error().message);

  // The strict reader names the repeated key ("duplicate key \"token\"").
  const std::string& message = doc.error().message;
  const std::size_t open = message.find('"');
  // Searching from the end keeps a key whole even if it contains a quote itself.
  const std::size_t close = message.rfind('"');
  const std::string key = (open != std::string::npos && close > open) ? message.substr(open + 1, close - open - 1) : "";
  // The actions without fields ignore other keys, repeated or not; the
  // lenient reader keeps one copy, which is all such an action looks at.
  const Json lenient = Json::parse(text, nullptr, false);
  // Text that the lenient reader cannot parse gives a value that is not an object and falls
  // through to the fault. A repeated "action" is refused for every action, since it would be
  // unclear which one was meant.
  if (key != "action" && lenient.is_object()) {
    auto action = lenient.find("action");
    if (action != lenient.end() && action->is_string()) {
      for (const ActionShape& shape : kShapes) {
        if (!shape.strict && shape.name == action->get_ref<const std::string&>()) {
          FilesRequest out;
          out.action = shape.action;
          return out;
        }
      }
    }
  }
  // An empty key cannot name a field, so the fault then points to the request.
  return fault(key.empty() ? "request" : key, "duplicate field `" + key + "`");
}

std::expected<FilesRequest, RequestFault> read_files_call_request(std::string_view call_text) {
  // The member is taken as text and not as a parsed value, so repeated keys are still there for
  // the strict reader to find.
  auto text = base::call_member_text(call_text, "request");
  if (!text) return fault("request", std::move(text.error().message));
  return parse_files_request_text(*text);
}

}  // namespace orlix::files
