/*
 * Builds tool pages and the containers around them in memory for tests. make_tool_page assembles
 * the HTML and records the payload descriptions and the module's hash; make_manifest_json turns
 * that record into a manifest, and make_container puts a binary header before the manifest and
 * page bytes. Sizes and hashes are computed from the generated bytes, so an unmodified page and
 * its manifest agree, while the spec and header fields let a test replace single parts.
 */
#include "core/tool/testing/tool_fixtures.hpp"

#include <zlib.h>

#include "core/base/base64.hpp"
#include "core/base/error.hpp"
#include "core/base/sha256.hpp"

namespace orlix::tool::testing {
namespace {

// Appends the low `width` bytes of v, least significant first: 0x1234 with width 2 gives 0x34,
// 0x12. Higher bytes are dropped silently.
void put_le(std::string& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Negative window bits make zlib emit bare deflate data with no header or trailer of its own,
// which gzip_bytes needs because it writes both itself.
std::string raw_deflate(std::string_view data, int level) {
  z_stream z{};
  ORLIX_ASSERT(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  // The buffer is sized from deflateBound so that one Z_FINISH call can complete the stream; the
  // assertion below relies on that.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  ORLIX_ASSERT(deflate(&z, Z_FINISH) == Z_STREAM_END);
  // Cuts the unused tail, so the gzip trailer follows directly after the compressed data.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The id attribute is omitted when id is empty. The text goes in verbatim, with no whitespace
// added around it, so a hash of `text` is also the hash of the element's content.
std::string script(std::string_view type, std::string_view id, std::string_view text) {
  std::string s = "<script type=\"";
  s += type;
  s += '"';
  if (!id.empty()) {
    s += " id=\"";
    s += id;
    s += '"';
  }
  s += '>';
  s += text;
  s += "</script>\n";
  return s;
}

}  // namespace

std::string gzip_bytes(std::string_view data, int level, std::size_t extra_field_bytes) {
  // Magic bytes and the deflate method. The flag byte is pushed separately because a zero inside
  // this literal would end the string early.
  std::string out = "\x1f\x8b\x08";
  out.push_back(extra_field_bytes > 0 ? '\x04' : '\x00');  // FLG: FEXTRA
  put_le(out, 0, 4);                                       // MTIME
  out.push_back('\x00');                                   // XFL
  out.push_back('\x03');                                   // OS: Unix
  if (extra_field_bytes > 0) {
    // The length field has two bytes, so extra_field_bytes must not exceed 65535 for the header to
    // stay consistent.
    put_le(out, extra_field_bytes, 2);
    out.append(extra_field_bytes, 'x');
  }
  out += raw_deflate(data, level);
  // The gzip trailer covers the uncompressed input: its CRC-32, then its length modulo 2^32.
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()),
                          static_cast<uInt>(data.size()));
  put_le(out, crc, 4);
  put_le(out, data.size() & 0xFFFFFFFFu, 4);
  return out;
}

std::string payload_text(std::string_view data, bool gzip) {
  return base::base64_encode(gzip ? gzip_bytes(data) : std::string(data));
}

// Describes the payload that payload_text produces for the same data and gzip flag. Both call
// gzip_bytes with its default arguments, so the sizes match the embedded text; changing the
// arguments in one place requires the same change in the other. The hash is of the decoded data.
Payload describe_payload(std::string name, std::string_view data, bool gzip) {
  Payload p;
  p.name = std::move(name);
  p.encoding = gzip ? PayloadEncoding::gzip_base64 : PayloadEncoding::base64;
  p.decodedBytes = data.size();
  p.sha256 = base::to_hex(base::sha256(data));
  if (gzip) {
    const std::string compressed = gzip_bytes(data);
    // Set only for gzip; payload_json leaves the key out when it has no value.
    p.compressedBytes = compressed.size();
    p.encodedBytes = base::base64_encoded_size(compressed.size());
  } else {
    p.encodedBytes = base::base64_encoded_size(data.size());
  }
  return p;
}

ToolPage make_tool_page(const ToolPageSpec& spec) {
  const std::string schema(kSchemaVersion);
  // An empty embedded manifest or document in the spec means "use a minimal default", so a test
  // cannot ask for an empty element this way.
  std::string embedded = spec.embedded_manifest;
  if (embedded.empty()) {
    nlohmann::ordered_json j = {{"kind", "vorna-standalone"},
                                {"schemaVersion", schema},
                                {"engineVersion", std::string(kEngineVersion)},
                                {"runnerVersion", std::string(kRunnerVersion)},
                                {"blocks", nlohmann::ordered_json::array()}};
    embedded = j.dump();
  }
  std::string document = spec.document;
  if (document.empty()) {
    document = nlohmann::ordered_json{{"schemaVersion", schema},
                                      {"blocks", nlohmann::ordered_json::array()}}
                   .dump();
  }

  ToolPage page;
  std::string& h = page.html;
  h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Beam check</title>\n";
  h += script("application/json", "vorna-manifest", embedded);
  h += script("application/json", "vorna-document", document);
  for (const PagePayload& p : spec.payloads) {
    h += script("text/plain", "vorna-payload:" + p.name, payload_text(p.data, p.gzip));
    // The recorded name starts with "payload:", while the element's id starts with
    // "vorna-payload:"; for p.name "a" they are "payload:a" and "vorna-payload:a".
    page.payloads.push_back(describe_payload("payload:" + p.name, p.data, p.gzip));
  }
  h += spec.head;
  h += script("module", "", spec.module);
  h += "</head>\n<body>\n";
  h += spec.body;
  h += "</body>\n</html>\n";
  // Hashes exactly the text placed between the module's script tags, so the page and the recorded
  // hash agree.
  page.runner_sha256 = base::to_hex(base::sha256(spec.module));
  return page;
}

nlohmann::ordered_json payload_json(const Payload& p) {
  nlohmann::ordered_json j = {{"name", p.name},
                              {"encoding", std::string(payload_encoding_name(p.encoding))},
                              {"encodedBytes", p.encodedBytes},
                              {"decodedBytes", p.decodedBytes},
                              {"sha256", p.sha256}};
  if (p.compressedBytes) j["compressedBytes"] = *p.compressedBytes;
  return j;
}

// The HTML size and hash are taken from page.html at the time of the call, but the payloads and
// runner hash are those stored earlier. A test that edits page.html afterwards gets a manifest
// that fits the new bytes with the old descriptions.
nlohmann::ordered_json make_manifest_json(const ToolPage& page) {
  nlohmann::ordered_json payloads = nlohmann::ordered_json::array();
  for (const Payload& p : page.payloads) payloads.push_back(payload_json(p));
  return {{"kind", "orlix-tool"},
          {"containerVersion", 1},
          {"runnerVersion", std::string(kRunnerVersion)},
          {"runnerBuildSha256", page.runner_sha256},
          {"engineVersion", std::string(kEngineVersion)},
          {"schemaVersion", std::string(kSchemaVersion)},
          {"title", "Beam check"},
          {"html",
           {{"bytes", page.html.size()}, {"sha256", base::to_hex(base::sha256(page.html))}}},
          {"payloads", payloads}};
}

// Writes the magic followed by 16 bytes: version (2), flags (2), manifest length (4) and page
// length (8), little-endian. A length set in `fields` replaces the real one, which lets a test
// declare a length that differs from the content.
std::string make_header(std::uint32_t manifest_length, std::uint64_t page_length,
                        const HeaderFields& fields) {
  std::string out = fields.magic;
  put_le(out, fields.version, 2);
  put_le(out, fields.flags, 2);
  put_le(out, fields.manifest_length.value_or(manifest_length), 4);
  put_le(out, fields.page_length.value_or(page_length), 8);
  return out;
}

std::string make_container(std::string_view manifest, std::string_view page,
                           const HeaderFields& fields) {
  std::string out = make_header(static_cast<std::uint32_t>(manifest.size()), page.size(), fields);
  out += manifest;
  out += page;
  return out;
}

std::string make_container(const ToolPage& page) {
  return make_container(make_manifest_json(page).dump(), page.html);
}

// One row built from the same constants as the manifest plus the page's own runner hash, so a
// manifest made from this page matches it in all five fields.
std::vector<Compatibility> compatible_rows(const ToolPage& page) {
  return {Compatibility{.containerVersion = 1,
                        .schemaVersion = std::string(kSchemaVersion),
                        .engineVersion = std::string(kEngineVersion),
                        .runnerVersion = std::string(kRunnerVersion),
                        .runnerBuildSha256 = page.runner_sha256}};
}

ToolPage make_acting_tool_page(std::size_t filler, std::string body) {
  ToolPageSpec spec{.module = std::string(kActingRunnerModule), .body = std::move(body)};
  // Adds `filler` bytes of hidden text to enlarge the page; the module is unchanged, so
  // runner_sha256 stays the same for every size.
  if (filler > 0) spec.body += "<p hidden>" + std::string(filler, 'x') + "</p>\n";
  return make_tool_page(spec);
}

// Keeps the real table's rows and versions and replaces only the runner hash, in each row, so a
// page with a test module can match it.
std::string compatibility_table_text_for(std::string_view runner_sha256) {
  auto table = nlohmann::ordered_json::parse(tool_compatibility_table_text());
  for (auto& row : table) row["runnerBuildSha256"] = std::string(runner_sha256);
  return table.dump(2) + "\n";
}

}  // namespace orlix::tool::testing
