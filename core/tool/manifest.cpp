/*
 * Turns JSON text into a Manifest, or into ToolError::Json when the text or its shape is wrong.
 * Parsing yields a document tree; members_of then maps each object's members to a fixed name
 * order, and the small readers check type and range before copying values out. Failures travel up
 * as empty optionals and become an error only in read_tool_manifest. Only structure is checked
 * here: hashes, versions and byte counts are not compared with anything.
 */
#include "core/tool/manifest.hpp"

#include <array>
#include <limits>

#include "core/base/strict_json.hpp"

namespace orlix::tool {
namespace {

using Json = nlohmann::ordered_json;

// The reader's refusals are all the same code; a failed read short-circuits
// through these helpers as an empty optional.
template <std::size_t N>
std::optional<std::array<const Json*, N>> members_of(const Json& value,
                                                     const std::array<std::string_view, N>& names,
                                                     std::size_t required) {
  if (!value.is_object()) return std::nullopt;
  // Entry i belongs to names[i] and points into value, so the result is usable only while the
  // document lives. Entries stay null for members that are absent.
  std::array<const Json*, N> found{};
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::size_t i = 0;
    while (i < N && names[i] != it.key()) ++i;
    // The strict reader already refused repeated keys; unknown keys and
    // nulls are refused here.
    if (i == N || found[i] != nullptr || it->is_null()) return std::nullopt;
    found[i] = &*it;
  }
  // Required names must come first in the list; names after them may be missing, and the caller
  // has to test those entries for null.
  for (std::size_t i = 0; i < required; ++i) {
    if (found[i] == nullptr) return std::nullopt;
  }
  return found;
}

// The pointer must not be null, so call it for required members or after a null test. The string
// is copied out of the document.
std::optional<std::string> read_string(const Json* value) {
  if (!value->is_string()) return std::nullopt;
  return value->get_ref<const std::string&>();
}

std::optional<std::uint64_t> read_unsigned(const Json* value, std::uint64_t max) {
  // Tests the stored number type, so -1 and 1.0 are refused instead of being converted.
  if (!value->is_number_unsigned()) return std::nullopt;
  const std::uint64_t n = value->get<std::uint64_t>();
  // The maximum itself is accepted: with a limit of 65,535, 65,536 is the first value refused.
  if (n > max) return std::nullopt;
  return n;
}

std::optional<Payload> read_payload(const Json& value) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "name", "encoding", "encodedBytes", "decodedBytes", "sha256", "compressedBytes"};
  // Five are required; the sixth, compressedBytes, is optional.
  const auto m = members_of(value, kNames, 5);
  if (!m) return std::nullopt;
  constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();
  Payload p;
  auto name = read_string((*m)[0]);
  const auto encoding = read_string((*m)[1]);
  const auto encoded = read_unsigned((*m)[2], kAny);
  const auto decoded = read_unsigned((*m)[3], kAny);
  auto sha = read_string((*m)[4]);
  if (!name || !encoding || !encoded || !decoded || !sha) return std::nullopt;
  // An exact, case-sensitive match; another spelling refuses the payload, and with it the whole
  // manifest.
  if (*encoding == "base64") {
    p.encoding = PayloadEncoding::base64;
  } else if (*encoding == "gzip-base64") {
    p.encoding = PayloadEncoding::gzip_base64;
  } else {
    return std::nullopt;
  }
  // When the member is absent, p.compressedBytes keeps the value Payload gives it by default. It
  // is accepted with either encoding.
  if ((*m)[5] != nullptr) {
    const auto compressed = read_unsigned((*m)[5], kAny);
    if (!compressed) return std::nullopt;
    p.compressedBytes = *compressed;
  }
  p.name = std::move(*name);
  p.encodedBytes = *encoded;
  p.decodedBytes = *decoded;
  p.sha256 = std::move(*sha);
  return p;
}

std::optional<Manifest> read_manifest(const Json& value) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "kind",          "containerVersion", "runnerVersion", "runnerBuildSha256", "engineVersion",
      "schemaVersion", "title",            "html",          "payloads"};
  // All nine names are required, so the entries read below cannot be null.
  const auto m = members_of(value, kNames, 9);
  if (!m) return std::nullopt;
  Manifest out;
  auto kind = read_string((*m)[0]);
  const auto container = read_unsigned((*m)[1], std::numeric_limits<std::uint16_t>::max());
  auto runner = read_string((*m)[2]);
  auto runner_sha = read_string((*m)[3]);
  auto engine = read_string((*m)[4]);
  auto schema = read_string((*m)[5]);
  auto title = read_string((*m)[6]);
  if (!kind || !container || !runner || !runner_sha || !engine || !schema || !title) {
    return std::nullopt;
  }
  static constexpr std::array<std::string_view, 2> kHtmlNames = {"bytes", "sha256"};
  // A value of html that is not an object is refused inside members_of, so no separate test is
  // needed.
  const auto html = members_of(*(*m)[7], kHtmlNames, 2);
  if (!html) return std::nullopt;
  const auto bytes = read_unsigned((*html)[0], std::numeric_limits<std::uint64_t>::max());
  auto html_sha = read_string((*html)[1]);
  if (!bytes || !html_sha) return std::nullopt;
  const Json& payloads = *(*m)[8];
  // An empty array passes and gives a manifest without payloads.
  if (!payloads.is_array()) return std::nullopt;
  out.payloads.reserve(payloads.size());
  for (const Json& item : payloads) {
    auto p = read_payload(item);
    // One bad payload refuses the whole manifest; no partial list is returned.
    if (!p) return std::nullopt;
    out.payloads.push_back(std::move(*p));
  }
  out.kind = std::move(*kind);
  // The cast cannot lose bits, because read_unsigned capped the value at the 16-bit maximum.
  out.containerVersion = static_cast<std::uint16_t>(*container);
  out.runnerVersion = std::move(*runner);
  out.runnerBuildSha256 = std::move(*runner_sha);
  out.engineVersion = std::move(*engine);
  out.schemaVersion = std::move(*schema);
  out.title = std::move(*title);
  out.html = HtmlInventory{*bytes, std::move(*html_sha)};
  return out;
}

}  // namespace

// These names must stay equal to the strings read_payload accepts. Any value other than base64
// gets the gzip name, so a new encoding needs its own case here.
std::string_view payload_encoding_name(PayloadEncoding encoding) {
  return encoding == PayloadEncoding::base64 ? "base64" : "gzip-base64";
}

std::expected<Manifest, ToolError> read_tool_manifest(std::string_view text) {
  auto doc = base::parse_strict_json(text);
  if (!doc) return std::unexpected(ToolError::Json);
  auto manifest = read_manifest(*doc);
  if (!manifest) return std::unexpected(ToolError::Json);
  // Without the move the manifest would be copied into the result, since *manifest is an lvalue.
  // It owns its strings, so it outlives doc.
  return std::move(*manifest);
}

}  // namespace orlix::tool
