/*
 * Reads the compatibility table from JSON text into rows and looks for a manifest's combination
 * among them. Parsing goes from the strict JSON reader to a row reader for each element, and the
 * first failure ends it with no partial table. Matching then works on plain values and cannot
 * fail.
 */
#include "core/tool/compatibility.hpp"

#include <array>
#include <limits>

#include "core/base/strict_json.hpp"

namespace orlix::tool {
namespace {

using Json = nlohmann::ordered_json;

// Declared order: also the order of the values in the array form.
constexpr std::array<std::string_view, 5> kFields = {
    "containerVersion", "schemaVersion", "engineVersion", "runnerVersion", "runnerBuildSha256"};

base::Result<std::string> text_field(const Json& value, std::string_view name) {
  if (!value.is_string()) {
    return base::fail("invalid type for `" + std::string(name) + "`, expected a string");
  }
  return value.get<std::string>();
}

base::Result<Compatibility> read_row(const Json& value) {
  // The values come back in kFields order for both forms, so the fixed indexes below hold in
  // whatever order an object's keys were written.
  ORLIX_TRY(const auto fields, base::read_record(value, kFields));
  const Json& container = *fields[0];
  // Digits only: a sign, fraction or exponent reads as another number type.
  if (!container.is_number_unsigned() ||
      container.get<std::uint64_t>() > std::numeric_limits<std::uint16_t>::max()) {
    return base::fail("invalid value for `containerVersion`, expected an integer below 65536");
  }
  Compatibility row;
  // Exact only because of the range check above: without it 65536 would wrap to 0.
  row.containerVersion = static_cast<std::uint16_t>(container.get<std::uint64_t>());
  ORLIX_TRY(row.schemaVersion, text_field(*fields[1], kFields[1]));
  ORLIX_TRY(row.engineVersion, text_field(*fields[2], kFields[2]));
  ORLIX_TRY(row.runnerVersion, text_field(*fields[3], kFields[3]));
  ORLIX_TRY(row.runnerBuildSha256, text_field(*fields[4], kFields[4]));
  return row;
}

}  // namespace

base::Result<std::vector<Compatibility>> parse_tool_compatibility_table(std::string_view text) {
  // The table's own array counts as one of the 128 levels.
  auto doc = base::parse_strict_json(text, {.max_depth = 128});
  if (!doc) {
    return base::fail("the compatibility table is not valid JSON: " + doc.error().message +
                      " at byte " + std::to_string(doc.error().offset));
  }
  if (!doc->is_array()) return base::fail("the compatibility table is not a JSON array");
  std::vector<Compatibility> rows;
  rows.reserve(doc->size());
  for (std::size_t i = 0; i < doc->size(); ++i) {
    auto row = read_row((*doc)[i]);
    if (!row) {
      // Entries are counted from 0, so a bad first row is reported as entry 0.
      return base::fail("compatibility entry " + std::to_string(i) + ": " + row.error().message);
    }
    rows.push_back(std::move(*row));
  }
  return rows;
}

// Copies the strings, so the record stays valid after the manifest is gone.
Compatibility manifest_compatibility(const Manifest& manifest) {
  return Compatibility{
      .containerVersion = manifest.containerVersion,
      .schemaVersion = manifest.schemaVersion,
      .engineVersion = manifest.engineVersion,
      .runnerVersion = manifest.runnerVersion,
      .runnerBuildSha256 = manifest.runnerBuildSha256,
  };
}

bool is_tool_compatible(const Compatibility& record, std::span<const Compatibility> table) {
  for (const Compatibility& row : table) {
    if (row == record) return true;
  }
  return false;
}

}  // namespace orlix::tool
