/*
 * Reads JSON text through one grammar reader, json::read_value, with two handlers: TreeBuilder
 * makes a tree under the caller's limits, and MemberSplitter cuts out the raw texts of one member.
 * The reader reports containers, names and scalars in text order, and a handler refuses by
 * returning false. parse_strict_json adds the checks that belong to the whole text, before and
 * after the value. read_record works on a finished tree and matches its items to a fixed list of
 * names.
 */
#include "core/base/strict_json.hpp"

#include <cstdint>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <utility>

#include "core/base/json_grammar.hpp"
#include "core/base/utf8.hpp"

namespace orlix::base {
namespace {

using Json = nlohmann::ordered_json;

// Messages quote the input; a hostile document must not make them huge.
std::string clip(std::string_view text, std::size_t max_bytes) {
  // The cut can fall inside a multi-byte character, so the shortened piece goes through
  // to_valid_lossy before it joins a message.
  if (text.size() <= max_bytes) return std::string(text);
  return utf8::to_valid_lossy(text.substr(0, max_bytes)) + "...";
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Duplicate detection per open object: a linear scan is cheapest for the
// small objects that dominate, a hash set keeps huge objects linear.
constexpr std::size_t kKeySetThreshold = 16;

// Builds the tree and applies the caller's limits and the duplicate rule.
// Limits and duplicates are refused at the last byte of what broke them.
// The items and member names of open containers wait on two stacks and
// move into their container once it closes, sized once: no container
// grows item by item, and the stacks' memory serves the whole text.
class TreeBuilder {
 public:
  static constexpr bool kDecodesStrings = true;

  explicit TreeBuilder(const JsonLimits& limits) : limits_(limits) {}

  Json take_result() { return std::move(root_); }
  // Call only after a refusal: error_ is empty until refuse() fills it.
  JsonError take_error() { return std::move(*error_); }

  // A container counts as a value itself, so `[1,2]` counts as three. With max_depth 2, the third
  // bracket of `[[[` finds two frames open, and 2 + 1 exceeds the limit.
  bool open(bool object, std::size_t at) {
    if (!count_value(at)) return false;
    if (limits_.max_depth && frames_.size() + 1 > *limits_.max_depth) {
      return refuse(JsonErrorKind::too_deep,
                    "nesting deeper than " + std::to_string(*limits_.max_depth) + " levels", at);
    }
    frames_.push_back({.object = object, .first_item = items_.size(), .first_name = names_.size()});
    return true;
  }

  // Inner containers have closed by now, so all items from first_item up belong to this one. For
  // `[0,{"a":1,"b":2}]` the inner close finds items 0, 1, 2 and first_item 1: it moves 1 and 2
  // into the object, cuts the stack back to 0 and pushes the object there.
  bool close(std::size_t) {
    Frame& frame = frames_.back();
    const auto first_item = items_.begin() + static_cast<std::ptrdiff_t>(frame.first_item);
    Json container;
    if (frame.object) {
      container = Json(Json::value_t::object);
      // The cast reaches the vector beneath ordered_map, whose own emplace searches the existing
      // members on each insertion. key() has already refused repeats, so plain appending keeps
      // names unique.
      auto& members = static_cast<Json::object_t::Container&>(container.get_ref<Json::object_t&>());
      members.reserve(names_.size() - frame.first_name);
      // Each name is followed by one value, so the two stacks run in step above this frame's
      // starting points.
      auto item = first_item;
      for (auto name = names_.begin() + static_cast<std::ptrdiff_t>(frame.first_name); name != names_.end();
           ++name, ++item) {
        members.emplace_back(std::move(*name), std::move(*item));
      }
      names_.resize(frame.first_name);
    } else {
      container = Json(Json::value_t::array);
      auto& items = container.get_ref<Json::array_t&>();
      items.reserve(items_.size() - frame.first_item);
      std::move(first_item, items_.end(), std::back_inserter(items));
    }
    // The order matters: the old items and the frame must go before place() runs, because place()
    // appends to items_ and looks at frames_ to see whether a parent is open. `frame` is dangling
    // after the pop.
    items_.erase(first_item, items_.end());
    frames_.pop_back();
    place(std::move(container));
    return true;
  }

  bool key(std::string&& name, std::size_t end) {
    if (!check_string(name, end - 1)) return false;
    Frame& frame = frames_.back();
    if (is_duplicate(frame, name)) {
      refuse(JsonErrorKind::duplicate_key, "duplicate key \"" + clip(name, 64) + "\"", end - 1);
      // The message quotes at most 64 bytes of the name; the error carries it whole. The move
      // comes last because the message is built from `name`.
      error_->key = std::move(name);
      return false;
    }
    // The set takes its own copy, so this must precede the move into names_.
    if (frame.keys) frame.keys->insert(name);
    names_.push_back(std::move(name));
    // The 16th name is still checked by scanning the 15 before it; the set is then filled from the
    // stack, and the 17th name is the first to use it.
    if (!frame.keys && names_.size() - frame.first_name >= kKeySetThreshold) {
      frame.keys = std::make_unique<std::unordered_set<std::string>>(
          names_.begin() + static_cast<std::ptrdiff_t>(frame.first_name), names_.end());
    }
    return true;
  }

  bool string(std::string&& s, std::size_t, std::size_t end) {
    if (!check_string(s, end - 1)) return false;
    return scalar(Json(std::move(s)), end - 1);
  }

  bool number(const json::Number& n, std::size_t) {
    switch (n.type) {
      case json::Number::Type::unsigned_integer: return scalar(Json(n.unsigned_value), n.end - 1);
      case json::Number::Type::signed_integer: return scalar(Json(n.signed_value), n.end - 1);
      case json::Number::Type::floating: return scalar(Json(n.float_value), n.end - 1);
    }
    return false;
  }

  bool literal(char first, std::size_t, std::size_t end) {
    // The first letter is enough to tell the three apart: 'n' is null, 't' true, and otherwise the
    // value is false.
    return scalar(first == 'n' ? Json(nullptr) : Json(first == 't'), end - 1);
  }

 private:
  // An open container owns what lies on the stacks from these positions up. They are indexes, not
  // iterators, because the stacks reallocate as they grow.
  struct Frame {
    bool object = false;
    std::size_t first_item = 0;  // in items_
    std::size_t first_name = 0;  // in names_
    // Null until the object reaches kKeySetThreshold names; is_duplicate scans names_ until then.
    std::unique_ptr<std::unordered_set<std::string>> keys{};
  };

  bool is_duplicate(const Frame& frame, const std::string& name) const {
    if (frame.keys) return frame.keys->contains(name);
    for (auto it = names_.begin() + static_cast<std::ptrdiff_t>(frame.first_name); it != names_.end(); ++it) {
      if (*it == name) return true;
    }
    return false;
  }

  bool refuse(JsonErrorKind kind, std::string message, std::size_t at) {
    error_ = JsonError{kind, std::move(message), at};
    return false;
  }

  // Applies to member names and string values alike. The limit counts bytes, not characters, and a
  // string of exactly that size passes.
  bool check_string(const std::string& s, std::size_t at) {
    if (limits_.max_string_bytes && s.size() > *limits_.max_string_bytes) {
      return refuse(JsonErrorKind::string_too_long,
                    "string of " + std::to_string(s.size()) + " bytes exceeds the limit of " +
                        std::to_string(*limits_.max_string_bytes),
                    at);
    }
    return true;
  }

  // Counts before comparing: with max_values 2 the third value is refused. Member names are not
  // counted.
  bool count_value(std::size_t at) {
    ++values_;
    if (limits_.max_values && values_ > *limits_.max_values) {
      return refuse(JsonErrorKind::too_many_values,
                    "more than " + std::to_string(*limits_.max_values) + " values", at);
    }
    return true;
  }

  // With no container open the value is the whole document; otherwise it waits on the stack for
  // its parent to close.
  void place(Json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
    } else {
      items_.push_back(std::move(value));
    }
  }

  bool scalar(Json&& value, std::size_t last_byte) {
    if (!count_value(last_byte)) return false;
    place(std::move(value));
    return true;
  }

  JsonLimits limits_;
  std::size_t values_ = 0;
  Json root_;
  std::vector<Frame> frames_;
  std::vector<Json> items_;
  std::vector<std::string> names_;
  std::optional<JsonError> error_;
};

// Lists the top-level members of an object text with their exact value
// texts; builds nothing and leaves names alone, repeated or not.
class MemberSplitter {
 public:
  // Values are cut from the text by offset, so string() never looks at the decoded content.
  static constexpr bool kDecodesStrings = false;

  MemberSplitter(std::string_view text, std::string_view key) : text_(text), key_(key) {}

  std::vector<std::string_view> take_texts() { return std::move(texts_); }
  // The reason is of no use to the caller, who only learns "no members".
  JsonError take_error() { return JsonError{JsonErrorKind::syntax, "not one JSON object", 0}; }

  bool open(bool object, std::size_t at) {
    // Only an object at the top has members to list.
    if (depth_ == 0 && !object) return false;
    // Depth 1 is directly inside the top object, so this container is a member's value. Deeper
    // ones leave value_start_ alone.
    if (depth_ == 1) value_start_ = at;
    ++depth_;
    return true;
  }
  // Back at depth 1, a member's container has just ended. With key "a", `{"a":{"a":1}}` starts the
  // value at offset 5 and ends it at 12, giving `{"a":1}`; the inner "a" is at depth 2 and is not
  // compared.
  bool close(std::size_t end) {
    --depth_;
    if (depth_ == 1) member_done(end);
    return true;
  }
  bool key(std::string&& name, std::size_t) {
    if (depth_ == 1) wanted_ = name == key_;
    return true;
  }
  bool string(std::string&&, std::size_t at, std::size_t end) { return scalar(at, end); }
  bool number(const json::Number& n, std::size_t at) { return scalar(at, n.end); }
  bool literal(char, std::size_t at, std::size_t end) { return scalar(at, end); }

 private:
  bool scalar(std::size_t at, std::size_t end) {
    if (depth_ == 0) return false;
    if (depth_ == 1) {
      value_start_ = at;
      member_done(end);
    }
    return true;
  }
  void member_done(std::size_t end) {
    // A repeated name adds one text for each occurrence, in text order.
    if (wanted_) texts_.push_back(text_.substr(value_start_, end - value_start_));
    wanted_ = false;
  }

  std::string_view text_;
  std::string_view key_;
  std::size_t depth_ = 0;
  std::size_t value_start_ = 0;
  bool wanted_ = false;
  std::vector<std::string_view> texts_;
};

// Tests run from narrow to wide, since is_number_integer() also accepts unsigned values. The
// library's own type_name() calls all of them "number".
std::string_view type_name(const Json& value) {
  if (value.is_number_float()) return "floating point";
  if (value.is_number_unsigned()) return "unsigned integer";
  if (value.is_number_integer()) return "integer";
  return value.type_name();
}

}  // namespace

std::string_view json_error_kind_name(JsonErrorKind kind) {
  switch (kind) {
    case JsonErrorKind::syntax: return "syntax";
    case JsonErrorKind::invalid_utf8: return "invalid_utf8";
    case JsonErrorKind::byte_order_mark: return "byte_order_mark";
    case JsonErrorKind::trailing_text: return "trailing_text";
    case JsonErrorKind::duplicate_key: return "duplicate_key";
    case JsonErrorKind::too_deep: return "too_deep";
    case JsonErrorKind::too_many_values: return "too_many_values";
    case JsonErrorKind::string_too_long: return "string_too_long";
  }
  return "unknown";
}

std::expected<Json, JsonError> parse_strict_json(std::string_view text, const JsonLimits& limits) {
  // Tested before the UTF-8 check, which the mark would pass because it is itself well-formed.
  if (text.starts_with(kByteOrderMark)) {
    return std::unexpected(
        JsonError{JsonErrorKind::byte_order_mark, "the text starts with a byte-order mark", 0});
  }
  if (const auto bad = json::first_invalid_utf8(text)) {
    return std::unexpected(JsonError{JsonErrorKind::invalid_utf8,
                                     "ill-formed UTF-8 at byte " + std::to_string(*bad), *bad});
  }
  // Any other text starting with the mark's first byte is refused where it
  // stops matching the mark, as readers that skip the mark see it.
  if (text.starts_with(kByteOrderMark.front())) {
    // The mark's first byte opens a three-byte sequence and the UTF-8 check has passed, so text[1]
    // and text[2] exist. EF BC 81 is reported at 1, EF BB BE at 2.
    const std::size_t at = text[1] != kByteOrderMark[1] ? 1 : 2;
    return json::syntax_error(at, "invalid text at byte " + std::to_string(at));
  }
  TreeBuilder builder(limits);
  const auto end = json::read_value(text, 0, builder);
  if (!end) return std::unexpected(end.error());
  // White space may follow the value, but nothing else: "01" reads as 0 and is refused at offset
  // 1.
  if (const std::size_t at = json::skip_space(text, *end); at < text.size()) {
    return std::unexpected(JsonError{JsonErrorKind::trailing_text, "unexpected text after the JSON value", at});
  }
  return builder.take_result();
}

// The results are views into `object_text`, which must outlive them. A fault gives an empty list,
// the same as an object without that member.
std::vector<std::string_view> object_member_texts(std::string_view object_text, std::string_view key) {
  // A mark is skipped here, not refused. The whole text still goes to the reader, so offsets and
  // views count from its real beginning.
  const std::size_t start = object_text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  if (json::first_invalid_utf8(object_text.substr(start))) return {};
  MemberSplitter splitter(object_text, key);
  const auto end = json::read_value(object_text, start, splitter);
  if (!end || json::skip_space(object_text, *end) != object_text.size()) return {};
  return splitter.take_texts();
}

// Returns pointers into `value` in the order of `member_names`, so `value` must outlive them and
// stay unchanged.
Result<std::vector<const Json*>> read_record(const Json& value,
                                             std::span<const std::string_view> member_names) {
  std::vector<const Json*> members(member_names.size(), nullptr);
  // An array is matched by position, so its length must be exact.
  if (value.is_array()) {
    if (value.size() != member_names.size()) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected " +
                  std::to_string(member_names.size()) + " values");
    }
    for (std::size_t i = 0; i < members.size(); ++i) members[i] = &value[i];
    return members;
  }
  if (!value.is_object()) {
    return fail("invalid type: " + std::string(type_name(value)) + ", expected an object or array");
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& name = it.key();
    std::size_t i = 0;
    while (i < member_names.size() && member_names[i] != name) ++i;
    // Unknown names are refused during the walk, before missing ones are looked for, so an object
    // with both faults reports the unknown one.
    if (i == member_names.size()) return fail("unknown field `" + name + "`");
    if (members[i] != nullptr) return fail("duplicate field `" + name + "`");
    members[i] = &*it;
  }
  // A slot still null was never met. The first gap in `member_names` order is reported: for "id"
  // and "name", `{}` gives "missing field `id`".
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i] == nullptr) return fail("missing field `" + std::string(member_names[i]) + "`");
  }
  return members;
}

}  // namespace orlix::base
