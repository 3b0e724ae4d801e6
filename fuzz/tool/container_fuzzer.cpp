// Runs the tool reader on hostile bytes: the container checks, and for an
// accepted container the whole page inventory. Any crash, sanitizer report
// or broken invariant is a finding; refusals are the normal outcome.
//
// Input layout: byte 0 picks the mode, the rest is the data.
//   mode 0: the data is a whole .orlixtool file, read against one row that
//           the manifest's own values match, so a well-formed file gets to
//           the inventory;
//   mode 1: the data is a tool page; a valid container manifest is built
//           for it (page digest, runner module digest and one payload entry
//           per payload script taken from the page itself), so the fuzzer
//           reaches the embedded JSON, resource and payload checks.
// The clock is a fake one that never moves: the result must not depend on
// how fast the machine is.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include <zlib.h>

#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/base/white_space.hpp"
#include "core/html/tokenizer.hpp"
#include "core/tool/container.hpp"
#include "core/tool/inventory.hpp"
#include "core/tool/page_sink.hpp"
#include "core/tool/testing/tool_fixtures.hpp"

namespace {

using namespace orlix;
using namespace orlix::tool;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "tool container fuzzer: %s\n", what);
    std::abort();
  }
}

bool is_refusal(ToolError e) { return static_cast<int>(e) <= 11; }

// The compatibility row a manifest text claims, when it is readable.
std::vector<Compatibility> rows_claimed_by(std::string_view file) {
  if (file.size() < 24) return {};
  std::uint32_t m = 0;
  for (int i = 3; i >= 0; --i) m = m << 8 | static_cast<unsigned char>(file[12 + i]);
  if (m > file.size() - 24) return {};
  const auto manifest = read_tool_manifest(file.substr(24, m));
  if (!manifest) return {};
  return {manifest_compatibility(*manifest)};
}

void check_file(std::string_view file) {
  const auto rows = rows_claimed_by(file);
  const auto container = read_tool_container(file, rows);
  if (!container) {
    require(is_refusal(container.error()), "container answered a code outside 0..11");
    require(!tool_error_text(container.error()).empty(), "refusal without a text");
    return;
  }
  require(container->page.data() >= file.data() &&
              container->page.data() + container->page.size() == file.data() + file.size(),
          "page view is not the tail of the input");
  base::FakeClock clock;
  const ToolError verdict = inventory_tool_html(*container, {.clock = &clock});
  require(verdict == ToolError::Accepted || verdict == ToolError::Json ||
              verdict == ToolError::JsonLimit || verdict == ToolError::Manifest ||
              verdict == ToolError::Hash || verdict == ToolError::Payload,
          "inventory answered a container-only code");
}

// Size of the gzip member's data, when it inflates within a small bound.
std::optional<std::string> inflate_small(std::string_view compressed) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

Payload describe_script(const std::string& key, std::string_view text) {
  Payload p;
  p.name = "payload:" + key.substr(kPayloadScriptPrefix.size());
  const std::string_view trimmed = base::trim_white_space(text);
  p.encodedBytes = trimmed.size();
  p.sha256 = std::string(64, '0');
  const auto decoded = base::base64_decode(trimmed);
  if (!decoded) return p;
  if (decoded->starts_with("\x1f\x8b")) {
    if (const auto data = inflate_small(*decoded)) {
      p.encoding = PayloadEncoding::gzip_base64;
      p.compressedBytes = decoded->size();
      p.decodedBytes = data->size();
      p.sha256 = base::to_hex(base::sha256(*data));
      return p;
    }
  }
  p.decodedBytes = decoded->size();
  p.sha256 = base::to_hex(base::sha256(*decoded));
  return p;
}

void check_page(std::string_view page) {
  if (page.empty()) return;
  // A first pass finds what the page itself claims to carry.
  ToolPageSink sink;
  {
    html::Tokenizer tokenizer(sink);
    tokenizer.feed(page);
    tokenizer.finish();
  }
  testing::ToolPage described;
  described.html = std::string(page);
  const auto module = sink.scripts.find(kModuleKey);
  described.runner_sha256 =
      base::to_hex(base::sha256(module != sink.scripts.end() ? module->second.view() : ""));
  for (const auto& [key, text] : sink.scripts) {
    if (key.starts_with(kPayloadScriptPrefix) && described.payloads.size() < 64) {
      described.payloads.push_back(describe_script(key, text.view()));
    }
  }
  auto manifest = testing::make_manifest_json(described);
  // Names the page made up may break the name rules; keep the file readable
  // so the container still reaches the page.
  const std::string file = testing::make_container(manifest.dump(), described.html);
  check_file(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    check_file(input);
  } else {
    check_page(input);
  }
  return 0;
}
