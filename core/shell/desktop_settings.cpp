/*
 * Reads desktop settings from JSON text and writes them back. Reading runs in two stages:
 * SettingsSax filters the parser's events into a small document, then the read functions check
 * types and ranges and fill the settings. Two shapes are accepted, an object with named members or
 * an array with the same values by position. Syntax errors are reported before duplicate keys, and
 * those before wrong values. Writing produces only the object shape.
 */
#include "core/shell/desktop_settings.hpp"

#include <limits>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/utf8.hpp"

namespace orlix::shell {
namespace {

using Json = nlohmann::ordered_json;

bool is_record_key(std::string_view key) { return key == "schema" || key == "window" || key == "baseUrl"; }

bool is_placement_key(std::string_view key) {
  return key == "x" || key == "y" || key == "width" || key == "height" || key == "maximized";
}

// Keeps only what the record can use: the top-level container, the
// placement container and the scalars in them. A value under an unknown key
// is skipped without being stored, whatever it holds (duplicate keys and
// any depth included); a container where a scalar belongs is stored as a
// "discarded" marker, which every reader below refuses. So the document
// kept is never more than two levels deep, and nothing recurses over the
// file's own nesting.
// Duplicate keys count only in the two containers that are kept.
class SettingsSax {
 public:
  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(Json::number_integer_t value) { return scalar(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(value); }
  bool string(Json::string_t& value) { return scalar(std::move(value)); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // A duplicate is only noted here and parsing goes on, so a later syntax error takes precedence.
  // Unknown keys count too: {"a":1,"a":2} is refused, but {"a":{"b":1,"b":2}} is not, as keys
  // inside a skipped value never get here. The name is kept for the value event that follows.
  bool key(Json::string_t& name) {
    if (skip_depth_ > 0) return true;
    if (!stack_.back().keys.insert(name).second) duplicate_key_ = true;
    pending_key_ = std::move(name);
    return true;
  }

  // Returning false ends the parse; the saved text becomes part of the failure message.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }
  bool duplicate_key() const { return duplicate_key_; }

 private:
  // One kept container that is still open. `value` points into the tree under root_, and
  // `placement` selects which key list applies.
  struct Frame {
    Json* value;
    bool placement;
    std::set<std::string> keys;
  };

  // Array elements are all wanted, because their position carries the meaning and dropping one
  // would shift the rest.
  bool wanted() const {
    const Frame& frame = stack_.back();
    if (frame.value->is_array()) return true;
    return frame.placement ? is_placement_key(pending_key_) : is_record_key(pending_key_);
  }

  // Pointers on the stack stay valid: nothing is added to a container's
  // parent while the container is still open.
  Json* store(Json value) {
    Json& parent = *stack_.back().value;
    if (parent.is_object()) {
      Json& slot = parent[pending_key_];
      slot = std::move(value);
      return &slot;
    }
    parent.push_back(std::move(value));
    return &parent.back();
  }

  bool scalar(Json value) {
    if (skip_depth_ > 0) return true;
    // A document that is a bare scalar is kept as the root, and read_settings then refuses it.
    if (stack_.empty()) {
      root_ = std::move(value);
    } else if (wanted()) {
      store(std::move(value));
    }
    return true;
  }

  // Decides the fate of a new container: count it while skipping, keep it as the root or the
  // placement, or begin skipping. A kept one gets a frame; a skipped one is only counted, so deep
  // nesting costs no memory here.
  bool open(Json container) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    if (stack_.empty()) {
      root_ = std::move(container);
      stack_.push_back(Frame{.value = &root_, .placement = false, .keys = {}});
      return true;
    }
    // The placement sits directly in the top-level container: under "window" in an object, or
    // second in an array, when exactly one element is already stored. In [1,{"x":5}] the size is 1
    // when the brace opens.
    const bool placement_slot =
        stack_.size() == 1 && (root_.is_object() ? pending_key_ == "window" : root_.size() == 1);
    if (placement_slot) {
      stack_.push_back(Frame{.value = store(std::move(container)), .placement = true, .keys = {}});
      return true;
    }
    // For {"window":{"x":[1]}} the marker is stored under "x", the 1 is dropped, and read_integer
    // later reports that x is not an integer. Without the marker, "baseUrl":{} would pass as if
    // the key were absent.
    if (wanted()) store(Json(Json::value_t::discarded));
    skip_depth_ = 1;
    return true;
  }

  bool close() {
    // A skipped container never got a frame, so closing it must not pop one.
    if (skip_depth_ > 0) {
      --skip_depth_;
    } else {
      stack_.pop_back();
    }
    return true;
  }

  // Must not be moved or replaced while parsing, since the frames point into it.
  Json root_;
  std::vector<Frame> stack_;
  // Number of open containers being ignored; above zero, scalars and keys are dropped.
  std::size_t skip_depth_ = 0;
  std::string pending_key_;
  std::string error_;
  bool duplicate_key_ = false;
};

// Accepts whole numbers within the range of Int. For a 32-bit unsigned field, 4294967295 passes
// and -1 is out of range; 1.0 is refused as not an integer because the parser delivers it as a
// float.
template <class Int>
base::Result<Int> read_integer(const Json& value, std::string_view name) {
  constexpr auto kMin = std::numeric_limits<Int>::min();
  constexpr auto kMax = std::numeric_limits<Int>::max();
  // Must be tested first: is_number_integer is also true for unsigned values, and reading a large
  // one as signed would turn it negative.
  if (value.is_number_unsigned()) {
    const auto n = value.get<Json::number_unsigned_t>();
    if (n <= static_cast<std::uint64_t>(kMax)) return static_cast<Int>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<Json::number_integer_t>();
    // The test for n < 0 guards the cast, which would turn a negative number into a huge unsigned
    // one.
    if (n >= static_cast<std::int64_t>(kMin) && (n < 0 || static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(kMax))) {
      return static_cast<Int>(n);
    }
  } else {
    return base::fail(std::string(name) + " is not an integer");
  }
  return base::fail(std::string(name) + " is out of range");
}

base::Result<bool> read_bool(const Json& value, std::string_view name) {
  if (!value.is_boolean()) return base::fail(std::string(name) + " is not true or false");
  return value.get<bool>();
}

// The array form needs x, y, width and height in that order, with maximized as an optional fifth.
// The object form takes them in any order.
base::Result<WindowPlacement> read_placement(const Json& value) {
  WindowPlacement out;
  if (value.is_array()) {
    if (value.size() < 4 || value.size() > 5) return base::fail("window has the wrong number of elements");
    ORLIX_TRY(out.x, read_integer<std::int32_t>(value[0], "x"));
    ORLIX_TRY(out.y, read_integer<std::int32_t>(value[1], "y"));
    ORLIX_TRY(out.width, read_integer<std::uint32_t>(value[2], "width"));
    ORLIX_TRY(out.height, read_integer<std::uint32_t>(value[3], "height"));
    if (value.size() == 5) {
      ORLIX_TRY(out.maximized, read_bool(value[4], "maximized"));
    }
    return out;
  }
  if (!value.is_object()) return base::fail("window is not an object");
  // Tracks the four required members; maximized has no flag because it may be missing, and then
  // keeps its initial value.
  bool seen[4] = {false, false, false, false};
  for (const auto& [key, member] : value.items()) {
    if (key == "x") {
      ORLIX_TRY(out.x, read_integer<std::int32_t>(member, "x"));
      seen[0] = true;
    } else if (key == "y") {
      ORLIX_TRY(out.y, read_integer<std::int32_t>(member, "y"));
      seen[1] = true;
    } else if (key == "width") {
      ORLIX_TRY(out.width, read_integer<std::uint32_t>(member, "width"));
      seen[2] = true;
    } else if (key == "height") {
      ORLIX_TRY(out.height, read_integer<std::uint32_t>(member, "height"));
      seen[3] = true;
    } else if (key == "maximized") {
      ORLIX_TRY(out.maximized, read_bool(member, "maximized"));
    }
  }
  for (const bool present : seen) {
    if (!present) return base::fail("window lacks a coordinate");
  }
  return out;
}

// A null window means the same as no window, not an error.
base::Result<std::optional<WindowPlacement>> read_optional_placement(const Json& value) {
  if (value.is_null()) return std::optional<WindowPlacement>();
  ORLIX_TRY(WindowPlacement placement, read_placement(value));
  return std::optional<WindowPlacement>(placement);
}

base::Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return base::fail("baseUrl is not a string");
  return std::optional<std::string>(value.get<std::string>());
}

// Missing members keep the defaults of DesktopSettings, so {} and [] are both valid. Array
// elements are read as schema, window, baseUrl, and trailing ones may be left out.
base::Result<DesktopSettings> read_settings(const Json& root) {
  DesktopSettings out;
  if (root.is_array()) {
    if (root.size() > 3) return base::fail("the settings array is too long");
    if (root.size() > 0) {
      ORLIX_TRY(out.schema, read_integer<std::uint32_t>(root[0], "schema"));
    }
    if (root.size() > 1) {
      ORLIX_TRY(out.window, read_optional_placement(root[1]));
    }
    if (root.size() > 2) {
      ORLIX_TRY(out.baseUrl, read_optional_text(root[2]));
    }
    return out;
  }
  if (!root.is_object()) return base::fail("the settings are not an object");
  for (const auto& [key, member] : root.items()) {
    if (key == "schema") {
      ORLIX_TRY(out.schema, read_integer<std::uint32_t>(member, "schema"));
    } else if (key == "window") {
      ORLIX_TRY(out.window, read_optional_placement(member));
    } else if (key == "baseUrl") {
      ORLIX_TRY(out.baseUrl, read_optional_text(member));
    }
  }
  return out;
}

}  // namespace

base::Result<DesktopSettings> parse_desktop_settings(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the file format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return base::fail("the text starts with a byte-order mark");
  if (!base::utf8::is_valid(text)) return base::fail("the text is not UTF-8");
  SettingsSax sax;
  // The last two arguments demand that nothing but whitespace follows the value and that comments
  // are errors.
  if (!Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false)) {
    return base::fail("the settings are not JSON: " + sax.error());
  }
  // Checked before reading, because the stored document holds only the last value of a repeated
  // key and could look valid.
  if (sax.duplicate_key()) return base::fail("a key appears twice");
  return read_settings(sax.root());
}

// Members appear in the order they are assigned. An absent window or baseUrl is left out instead
// of written as null; parsing treats both alike.
std::string desktop_settings_json(const DesktopSettings& settings) {
  Json doc = Json::object();
  doc["schema"] = settings.schema;
  if (settings.window) {
    Json window = Json::object();
    window["x"] = settings.window->x;
    window["y"] = settings.window->y;
    window["width"] = settings.window->width;
    window["height"] = settings.window->height;
    window["maximized"] = settings.window->maximized;
    doc["window"] = std::move(window);
  }
  if (settings.baseUrl) doc["baseUrl"] = *settings.baseUrl;
  // Indents by two spaces and leaves non-ASCII text unescaped. Invalid UTF-8 in baseUrl becomes
  // U+FFFD, where the default handler would throw.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orlix::shell
