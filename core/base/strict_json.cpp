#include "core/base/strict_json.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "core/base/utf8.hpp"

namespace orlix::base {
namespace {

using Json = nlohmann::ordered_json;

// Messages quote the input; a hostile document must not make them huge.
std::string clip(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  return utf8::to_valid_lossy(text.substr(0, max_bytes)) + "...";
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// nlohmann's parser hides its read position from a SAX handler; this
// iterator publishes how many bytes the lexer has taken so far, which is
// what lets our own refusals (duplicate key, limits) carry an offset.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char* begin, std::size_t* consumed)
      : at_(at), begin_(begin), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - begin_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    return a.at_ == b.at_;
  }

 private:
  const char* at_;
  const char* begin_;
  std::size_t* consumed_;
};

// Where the value the lexer has just handed over ends, `consumed` bytes
// into `text`. The lexer reads one byte past a number before handing it
// over, unless the number ends the text. That peeked byte is never a digit,
// except after a zero ("01", "-00"), where the byte before it is that zero.
std::size_t value_end(std::string_view text, std::size_t consumed, bool number, bool number_was_zero) {
  if (!number || consumed == 0) return consumed;
  if (consumed < text.size()) return consumed - 1;
  const char last = text[consumed - 1];
  if (!is_digit(last)) return consumed - 1;
  if (number_was_zero && consumed >= 2 && text[consumed - 2] == '0') return consumed - 1;
  return consumed;
}

// Duplicate detection per open object: a linear scan is cheapest for the
// small objects that dominate, a hash set keeps huge objects linear.
constexpr std::size_t kKeySetThreshold = 16;

class StrictBuilder {
 public:
  StrictBuilder(std::string_view text, const JsonLimits& limits) : text_(text), limits_(limits) {}

  std::size_t* consumed() { return &consumed_; }
  Json take_result() { return std::move(root_); }
  JsonError take_error() { return std::move(*error_); }
  bool failed() const { return error_.has_value(); }
  std::size_t root_end() const { return root_end_; }

  // SAX interface.
  bool null() { return scalar(Json(nullptr), false); }
  bool boolean(bool v) { return scalar(Json(v), false); }
  bool number_integer(Json::number_integer_t v) {
    last_number_was_zero_ = v == 0;
    return scalar(Json(v), true);
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    last_number_was_zero_ = v == 0;
    return scalar(Json(v), true);
  }
  bool number_float(Json::number_float_t v, const Json::string_t&) {
    last_number_was_zero_ = false;
    return scalar(Json(v), true);
  }
  bool binary(Json::binary_t&) { return refuse(JsonErrorKind::syntax, "binary values are not JSON"); }

  bool string(Json::string_t& s) {
    if (!check_string(s)) return false;
    return scalar(Json(std::move(s)), false);
  }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    if (!check_string(name)) return false;
    Frame& frame = frames_.back();
    auto& members = static_cast<Json::object_t::Container&>(
        stack_.back()->get_ref<Json::object_t&>());
    if (is_duplicate(frame, members, name)) {
      refuse(JsonErrorKind::duplicate_key, "duplicate key \"" + clip(name, 64) + "\"");
      error_->key = name;
      return false;
    }
    if (frame.keys) frame.keys->insert(name);
    members.emplace_back(std::move(name), nullptr);
    if (!frame.keys && members.size() >= kKeySetThreshold) {
      frame.keys.emplace();
      for (const auto& member : members) frame.keys->insert(member.first);
    }
    slot_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    if (error_) return false;
    if (root_done_) {
      std::size_t at = root_end_;
      while (at < text_.size() && is_json_space(text_[at])) ++at;
      error_ = JsonError{JsonErrorKind::trailing_text, "unexpected text after the JSON value", at};
      return false;
    }
    // The lexer counts the byte it failed on (and the end of input) as read.
    const std::size_t at = position == 0 ? 0 : std::min(position - 1, text_.size());
    error_ = JsonError{JsonErrorKind::syntax, strip_prefix(e.what()), at};
    return false;
  }

 private:
  struct Frame {
    std::optional<std::unordered_set<std::string>> keys;
  };

  static std::string strip_prefix(std::string_view what) {
    // "[json.exception.parse_error.101] parse error at line 1, ..." loses its tag.
    if (!what.empty() && what.front() == '[') {
      const auto close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return clip(what, 240);
  }

  static bool is_duplicate(const Frame& frame, const Json::object_t::Container& members,
                           const std::string& name) {
    if (frame.keys) return frame.keys->contains(name);
    for (const auto& member : members) {
      if (member.first == name) return true;
    }
    return false;
  }

  std::size_t value_end(bool number) const {
    return base::value_end(text_, consumed_, number, last_number_was_zero_);
  }

  std::size_t fault_at(bool number = false) const {
    const std::size_t end = value_end(number);
    return end == 0 ? 0 : end - 1;
  }

  bool refuse(JsonErrorKind kind, std::string message, bool number = false) {
    error_ = JsonError{kind, std::move(message), fault_at(number)};
    return false;
  }

  bool check_string(const std::string& s) {
    if (limits_.max_string_bytes && s.size() > *limits_.max_string_bytes) {
      return refuse(JsonErrorKind::string_too_long,
                    "string of " + std::to_string(s.size()) + " bytes exceeds the limit of " +
                        std::to_string(*limits_.max_string_bytes));
    }
    return true;
  }

  bool count_value(bool number) {
    ++values_;
    if (limits_.max_values && values_ > *limits_.max_values) {
      return refuse(JsonErrorKind::too_many_values,
                    "more than " + std::to_string(*limits_.max_values) + " values", number);
    }
    return true;
  }

  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool scalar(Json&& value, bool number) {
    if (!count_value(number)) return false;
    place(std::move(value));
    if (stack_.empty()) finish_root(value_end(number));
    return true;
  }

  bool open(Json&& container) {
    if (!count_value(false)) return false;
    if (limits_.max_depth && stack_.size() + 1 > *limits_.max_depth) {
      return refuse(JsonErrorKind::too_deep,
                    "nesting deeper than " + std::to_string(*limits_.max_depth) + " levels");
    }
    const bool object = container.is_object();
    stack_.push_back(place(std::move(container)));
    if (object) frames_.emplace_back();
    return true;
  }

  bool close() {
    if (stack_.back()->is_object()) frames_.pop_back();
    stack_.pop_back();
    if (stack_.empty()) finish_root(consumed_);
    return true;
  }

  void finish_root(std::size_t end) {
    root_done_ = true;
    root_end_ = end;
  }

  std::string_view text_;
  JsonLimits limits_;
  std::size_t consumed_ = 0;
  std::size_t values_ = 0;
  Json root_;
  std::vector<Json*> stack_;
  std::vector<Frame> frames_;
  Json* slot_ = nullptr;
  bool last_number_was_zero_ = false;
  bool root_done_ = false;
  std::size_t root_end_ = 0;
  std::optional<JsonError> error_;
};

// Lists the top-level members of an object text with their exact value
// texts; builds nothing and leaves names alone, repeated or not.
class MemberSplitter {
 public:
  MemberSplitter(std::string_view text, std::string_view key) : text_(text), key_(key) {}

  std::size_t* consumed() { return &consumed_; }
  std::vector<std::string_view> take_texts() { return std::move(texts_); }

  bool null() { return scalar(false); }
  bool boolean(bool) { return scalar(false); }
  bool number_integer(Json::number_integer_t v) {
    last_number_was_zero_ = v == 0;
    return scalar(true);
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    last_number_was_zero_ = v == 0;
    return scalar(true);
  }
  bool number_float(Json::number_float_t, const Json::string_t&) {
    last_number_was_zero_ = false;
    return scalar(true);
  }
  bool string(Json::string_t&) { return scalar(false); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) {
    // Only an object at the top has members to list.
    if (depth_ == 0) return false;
    ++depth_;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    if (depth_ != 1) return true;
    wanted_ = name == key_;
    // The lexer stopped right after the name's closing quote.
    std::size_t at = consumed_;
    while (at < text_.size() && (is_json_space(text_[at]) || text_[at] == ':')) ++at;
    value_start_ = at;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    texts_.clear();
    return false;
  }

 private:
  bool scalar(bool number) {
    if (depth_ == 0) return false;
    if (depth_ == 1) member_done(value_end(text_, consumed_, number, last_number_was_zero_));
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 1) member_done(consumed_);
    return true;
  }
  void member_done(std::size_t end) {
    if (wanted_) texts_.push_back(text_.substr(value_start_, end - value_start_));
    wanted_ = false;
  }

  std::string_view text_;
  std::string_view key_;
  std::size_t consumed_ = 0;
  std::size_t depth_ = 0;
  std::size_t value_start_ = 0;
  bool wanted_ = false;
  bool last_number_was_zero_ = false;
  std::vector<std::string_view> texts_;
};

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode_one(text, i);
    if (!d.valid) return i;
    i += d.length;
  }
  return std::nullopt;
}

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
  // nlohmann skips a byte-order mark on its own, so it is refused up front.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(
        JsonError{JsonErrorKind::byte_order_mark, "the text starts with a byte-order mark", 0});
  }
  if (const auto bad = first_invalid_utf8(text)) {
    return std::unexpected(JsonError{JsonErrorKind::invalid_utf8,
                                     "ill-formed UTF-8 at byte " + std::to_string(*bad), *bad});
  }
  StrictBuilder builder(text, limits);
  const char* begin = text.data();
  const CountingIterator first(begin, begin, builder.consumed());
  const CountingIterator last(begin + text.size(), begin, builder.consumed());
  const bool ok = Json::sax_parse(first, last, &builder, Json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok || builder.failed()) {
    if (builder.failed()) return std::unexpected(builder.take_error());
    return std::unexpected(JsonError{JsonErrorKind::syntax, "malformed JSON", text.size()});
  }
  // nlohmann takes a NUL byte for the end of input; whatever follows the
  // value must still be whitespace only.
  for (std::size_t at = builder.root_end(); at < text.size(); ++at) {
    if (!is_json_space(text[at])) {
      return std::unexpected(
          JsonError{JsonErrorKind::trailing_text, "unexpected text after the JSON value", at});
    }
  }
  return builder.take_result();
}

std::vector<std::string_view> object_member_texts(std::string_view object_text, std::string_view key) {
  MemberSplitter splitter(object_text, key);
  const char* begin = object_text.data();
  const CountingIterator first(begin, begin, splitter.consumed());
  const CountingIterator last(begin + object_text.size(), begin, splitter.consumed());
  if (!Json::sax_parse(first, last, &splitter, Json::input_format_t::json, /*strict=*/true,
                       /*ignore_comments=*/false)) {
    return {};
  }
  return splitter.take_texts();
}

Result<std::vector<const Json*>> read_record(const Json& value,
                                             std::span<const std::string_view> member_names) {
  std::vector<const Json*> members(member_names.size(), nullptr);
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
    if (i == member_names.size()) return fail("unknown field `" + name + "`");
    if (members[i] != nullptr) return fail("duplicate field `" + name + "`");
    members[i] = &*it;
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i] == nullptr) return fail("missing field `" + std::string(member_names[i]) + "`");
  }
  return members;
}

}  // namespace orlix::base
