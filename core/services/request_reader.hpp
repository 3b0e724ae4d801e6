#pragma once
// Small pieces the services and assistant request readers share: a request
// is one JSON object read strictly from the raw call text (a member given
// twice anywhere is refused there), and each refusal is one reason in the
// reader's words ("missing field `deviceId`", "unknown field `x`, expected
// one of `a`, `b`", "invalid type: integer `1`, expected a string"), which
// the dispatcher puts after "invalid args `request` for command `...`: ".
// Pure; any thread.
//
// Usage:
//   ObjectReader reader(value, "op");
//   ORLIX_TRY(std::string id, reader.required_string("deviceId"));
//   ORLIX_TRY_VOID(reader.refuse_others());

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::services {

// The value of a raw request text, read strictly (duplicate members, bad
// UTF-8 and trailing text refused).
base::Result<nlohmann::ordered_json> parse_request_text(std::string_view text);

class ObjectReader {
 public:
  // `value` must outlive the reader; fails later calls when it is not an object.
  explicit ObjectReader(const nlohmann::ordered_json& value);

  base::Result<void> is_object() const;
  base::Result<std::string> required_string(std::string_view name);
  // Absent and null are nothing.
  base::Result<std::optional<std::string>> optional_string(std::string_view name);
  base::Result<const nlohmann::ordered_json*> required(std::string_view name);
  // Every member must have been asked for (the tag among them).
  base::Result<void> refuse_others() const;
  void allow(std::string_view name);

 private:
  const nlohmann::ordered_json& value_;
  std::vector<std::string> known_;
};

std::unexpected<base::Error> unknown_variant(std::string_view given, std::initializer_list<std::string_view> expected);

}  // namespace orlix::services
