#include "framework/ipc/args.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/strict_json.hpp"

namespace orlix::fw {

namespace {

const char* kind_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

base::Error expected(const char* what, const Json& v) {
  return base::Error{std::string("expected ") + what + ", found " + kind_name(v)};
}

// Builds the argument value as the library's own reader would (a repeated
// member keeps its first place and takes its last value), with two bounds
// that reader lacks. Width: the ordered object's own insert looks for the
// name among every member before it, so one wide object would take time
// quadratic in its size on the UI thread; here a wide object's names are
// indexed. Depth: copying, comparing, writing out and reading a value with
// typed readers recurse once per level, on whatever thread the command runs,
// so a container that would sit deeper than kMaxArgumentDepth stops the
// read. The builder's own stack is a vector: nothing here recurses.
class ArgumentsBuilder {
 public:
  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(Json(value)); }
  bool string(Json::string_t& value) { return scalar(Json(std::move(value))); }
  // JSON text has no binary values.
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (!open(Json::object())) return false;
    frames_.emplace_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() {
    frames_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  bool key(Json::string_t& name) {
    if (stack_.size() == 1) member_ = name;
    auto& members = static_cast<Json::object_t::Container&>(stack_.back()->get_ref<Json::object_t&>());
    Frame& frame = frames_.back();
    if (auto at = frame.find(members, name)) {
      slot_ = &members[*at].second;
      return true;
    }
    frame.add(members, name);
    members.emplace_back(std::move(name), nullptr);
    slot_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool too_deep() const { return too_deep_; }
  // The argument whose value went past the limit; none when the text itself
  // is not an object.
  const std::optional<std::string>& too_deep_member() const { return too_deep_member_; }
  Json take() { return std::move(root_); }

 private:
  // The member names of one open object: looked through while it is small,
  // indexed once it is not.
  struct Frame {
    static constexpr std::size_t kIndexFrom = 16;
    std::optional<std::unordered_map<std::string, std::size_t>> index;

    std::optional<std::size_t> find(const Json::object_t::Container& members, const std::string& name) const {
      if (index) {
        auto it = index->find(name);
        return it == index->end() ? std::nullopt : std::optional(it->second);
      }
      for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].first == name) return i;
      return std::nullopt;
    }
    // Before `name` joins the members at the end.
    void add(const Json::object_t::Container& members, const std::string& name) {
      if (!index && members.size() + 1 >= kIndexFrom) {
        index.emplace();
        for (std::size_t i = 0; i < members.size(); ++i) index->emplace(members[i].first, i);
      }
      if (index) index->emplace(name, members.size());
    }
  };

  // Where the next value goes; the containers above it stay in place while
  // it is filled, so the pointers on the stack hold.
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

  bool scalar(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (stack_.size() + 1 > kMaxArgumentDepth) {
      too_deep_ = true;
      if (stack_.front()->is_object()) too_deep_member_ = member_;
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }

  Json root_;
  std::vector<Json*> stack_;
  std::vector<Frame> frames_;
  Json* slot_ = nullptr;
  std::string member_;  // the top-level member being read
  bool too_deep_ = false;
  std::optional<std::string> too_deep_member_;
};

base::Result<Json> parse_object(const std::string& raw, std::optional<std::string>& too_deep_member) {
  if (raw.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  ArgumentsBuilder builder;
  const bool read = Json::sax_parse(raw, &builder);
  if (builder.too_deep()) {
    too_deep_member = builder.too_deep_member();
    return base::fail("the arguments nest deeper than " + std::to_string(kMaxArgumentDepth) + " levels");
  }
  if (!read) return base::fail("the arguments are not valid JSON");
  Json parsed = builder.take();
  if (!parsed.is_object()) return base::fail("the arguments are not a JSON object");
  return parsed;
}

}  // namespace

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

Args::Args(std::string command, std::string raw_json)
    : command_(std::move(command)), raw_(std::move(raw_json)), object_(parse_object(raw_, too_deep_member_)) {}

base::Error Args::error(std::string_view key, std::string_view reason) const {
  return base::Error{invalid_args_message(command_, key, reason)};
}

base::Result<const Json*> Args::lookup(std::string_view key) const {
  // A value nested too deep is that argument's fault, whichever is asked for.
  if (!object_)
    return std::unexpected(error(too_deep_member_.value_or(std::string(key)), object_.error().message));
  auto it = object_->find(key);
  if (it == object_->end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

bool Args::has(std::string_view key) const {
  auto v = lookup(key);
  return v && *v != nullptr && !(*v)->is_null();
}

std::optional<std::string> Args::repeated_member() const {
  // The strict reader is the one place repeats are found; a leading
  // byte-order mark, which the lenient reader above skips, is no repeat.
  std::string_view text = raw_;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto strict = base::parse_strict_json(text, {.max_depth = kMaxArgumentDepth});
  if (strict || strict.error().kind != base::JsonErrorKind::duplicate_key) return std::nullopt;
  return strict.error().key;
}

base::Result<std::string> ArgReader<std::string>::read(const Json& v) {
  if (!v.is_string()) return std::unexpected(expected("a string", v));
  return v.get<std::string>();
}

base::Result<bool> ArgReader<bool>::read(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(expected("a boolean", v));
  return v.get<bool>();
}

base::Result<std::int64_t> ArgReader<std::int64_t>::read(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return base::fail("the number is out of range");
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) return base::fail("expected an integer, found a fraction");
  return std::unexpected(expected("an integer", v));
}

base::Result<std::uint64_t> ArgReader<std::uint64_t>::read(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return base::fail("expected an unsigned integer, found a negative one");
  if (v.is_number_float()) return base::fail("expected an integer, found a fraction");
  return std::unexpected(expected("an unsigned integer", v));
}

base::Result<double> ArgReader<double>::read(const Json& v) {
  if (!v.is_number()) return std::unexpected(expected("a number", v));
  return v.get<double>();
}

base::Result<std::vector<std::string>> ArgReader<std::vector<std::string>>::read(const Json& v) {
  if (!v.is_array()) return std::unexpected(expected("an array of strings", v));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return base::fail("expected an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace orlix::fw
