/*
 * Turns the JSON text of a workspace request into a WorkspaceRequest, or into an error that gives
 * the reason for the refusal. A constant table lists each action with the fields it takes, and
 * parsing, the list of accepted names in an error, and action_name all work from that table. Text
 * is first parsed strictly; when that fails only because a key repeats, it is parsed again
 * leniently and the repeats are counted in the raw text. Both paths end in read_request, so the
 * text must stay alive until parsing returns.
 */
#include "core/workspace/workspace_request.hpp"

#include <array>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/call_arguments.hpp"
#include "core/base/json_wording.hpp"
#include "core/base/strict_json.hpp"

namespace orlix::workspace {
namespace {

using Json = nlohmann::ordered_json;

enum class Field { id, root_id, path, base64, expected_revision };

struct FieldShape {
  std::string_view name;
  Field field;
  bool optional;
};

// The span does not own its fields. It stays valid because the field arrays below have static
// storage.
struct ActionShape {
  std::string_view name;
  WorkspaceAction action;
  std::span<const FieldShape> fields;
};

// Order matters in these arrays: fields are checked from first to last and the first problem is
// returned, so {"action":"list"} reports `rootId` missing, not `path`.
constexpr FieldShape kRecentFields[] = {{"id", Field::id, false}};
constexpr FieldShape kPathFields[] = {{"rootId", Field::root_id, false}, {"path", Field::path, false}};
constexpr FieldShape kWriteFields[] = {{"rootId", Field::root_id, false},
                                       {"path", Field::path, false},
                                       {"base64", Field::base64, false},
                                       {"expectedRevision", Field::expected_revision, true}};

// A new action needs a row here, or its name is refused and action_name gives "unknown". The row
// order is also the order of names in the unknown variant error, and the array size must be raised
// with each row.
constexpr std::array<ActionShape, 7> kShapes = {{
    {"pick_folder", WorkspaceAction::pick_folder, {}},
    {"list_recent", WorkspaceAction::list_recent, {}},
    {"open_recent", WorkspaceAction::open_recent, kRecentFields},
    {"list", WorkspaceAction::list, kPathFields},
    {"read", WorkspaceAction::read, kPathFields},
    {"write", WorkspaceAction::write, kWriteFields},
    {"mkdir", WorkspaceAction::mkdir, kPathFields},
}};

std::unexpected<base::Error> invalid_type(const Json& value, std::string_view expected) {
  return base::fail("invalid type: " + base::describe_json_value(value) + ", expected " + std::string(expected));
}

base::Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

// Converts one value and writes it to the member that the field stands for. Members of fields that
// an action lacks are never passed here, so they keep their defaults.
base::Result<void> store(WorkspaceRequest& out, Field field, const Json& value) {
  switch (field) {
    case Field::id: {
      ORLIX_TRY(out.id, read_string(value));
      return {};
    }
    case Field::root_id: {
      ORLIX_TRY(out.root_id, base::read_json_u64(value));
      return {};
    }
    case Field::path: {
      ORLIX_TRY(out.path, read_string(value));
      return {};
    }
    case Field::base64: {
      ORLIX_TRY(out.base64, read_string(value));
      return {};
    }
    case Field::expected_revision:
      // An explicit null leaves the optional empty, the same result as leaving the key out.
      if (value.is_null()) return {};
      ORLIX_TRY(out.expected_revision, read_string(value));
      return {};
  }
  return {};
}

// How many times the top level of the request holds a member: from the
// parsed value when nothing repeats anywhere, from the text otherwise.
class MemberCounter {
 public:
  MemberCounter(std::string_view text, bool repeats) : text_(text), repeats_(repeats) {}
  std::size_t count(const Json& object, std::string_view name) const {
    // A parsed object keeps a single entry per key, so contains could never reveal a second copy;
    // only the text can.
    if (repeats_) return base::object_member_texts(text_, name).size();
    return object.contains(name) ? 1 : 0;
  }

 private:
  std::string_view text_;
  bool repeats_;
};

// Checks run from the outside in: object, single action, string, known name, then the fields. Each
// step relies on the one before it, and the first failure is returned.
base::Result<WorkspaceRequest> read_request(const Json& value, const MemberCounter& members) {
  if (!value.is_object()) return invalid_type(value, "internally tagged enum");
  const std::size_t actions = members.count(value, "action");
  if (actions == 0) return base::fail("missing field `action`");
  if (actions > 1) return base::fail("duplicate field `action`");
  // Indexing a const Json with an absent key is undefined, so the count above must have ruled that
  // out. The same holds for the field lookup in the loop below.
  const Json& action = value["action"];
  if (!action.is_string()) return invalid_type(action, "variant identifier");
  const ActionShape* shape = nullptr;
  for (const ActionShape& candidate : kShapes) {
    if (candidate.name == action.get_ref<const std::string&>()) shape = &candidate;
  }
  if (shape == nullptr) {
    std::array<std::string_view, kShapes.size()> names;
    for (std::size_t i = 0; i < kShapes.size(); ++i) names[i] = kShapes[i].name;
    return base::fail("unknown variant `" + action.get<std::string>() + "`, expected one of " +
                      base::backquoted_list(names));
  }

  WorkspaceRequest out;
  out.action = shape->action;
  // Only keys named by the shape are looked at, which is why unknown keys pass whatever their type
  // or number.
  for (const FieldShape& field : shape->fields) {
    const std::size_t given = members.count(value, field.name);
    if (given > 1) return base::fail("duplicate field `" + std::string(field.name) + "`");
    if (given == 0) {
      if (field.optional) continue;
      return base::fail("missing field `" + std::string(field.name) + "`");
    }
    ORLIX_TRY_VOID(store(out, field.field, value[std::string(field.name)]));
  }
  return out;
}

}  // namespace

std::string_view action_name(WorkspaceAction action) {
  for (const ActionShape& shape : kShapes) {
    if (shape.action == action) return shape.name;
  }
  // Reached only for a value that has no row in the table, such as an integer cast to the enum.
  return "unknown";
}

base::Result<WorkspaceRequest> parse_workspace_request_text(std::string_view text) {
  auto doc = base::parse_strict_json(text, {.max_depth = 128});
  if (doc) return read_request(*doc, MemberCounter(text, false));
  // Errors other than a repeated key are final. With
  // {"action":"list","rootId":1,"path":"","note":1,"note":2} the code goes on, counts action,
  // rootId and path once each, and accepts the request.
  if (doc.error().kind != base::JsonErrorKind::duplicate_key) return base::fail(std::move(doc.error().message));
  // A repeat somewhere: only the top-level members the action reads must
  // be single; the lenient value holds one copy of each, which for those
  // members is the one given.
  const Json lenient = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (lenient.is_discarded()) return base::fail(std::move(doc.error().message));
  return read_request(lenient, MemberCounter(text, true));
}

base::Result<WorkspaceRequest> read_workspace_call_request(std::string_view call_text) {
  // The member is taken as raw text, not as a parsed value, so that repeated keys inside it can
  // still be counted.
  ORLIX_TRY(const std::string_view text, base::call_member_text(call_text, "request"));
  return parse_workspace_request_text(text);
}

}  // namespace orlix::workspace
