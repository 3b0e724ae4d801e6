#include "core/tool/inventory.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "core/base/sha256.hpp"
#include "core/base/white_space.hpp"
#include "core/html/tokenizer.hpp"
#include "core/tool/data_url.hpp"
#include "core/tool/page_json.hpp"
#include "core/tool/page_sink.hpp"
#include "core/tool/payload_verify.hpp"
#include "core/tool/time_budget.hpp"

namespace orlix::tool {
namespace {

using Json = nlohmann::ordered_json;

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// False when the budget ran out before the page was fully fed.
bool tokenize_page(std::string_view page, ToolPageSink& sink, const ToolTimeBudget& budget) {
  html::Tokenizer tokenizer(sink);
  std::size_t at = 0;
  while (at < page.size()) {
    if (budget.expired()) return false;
    std::size_t end = std::min(at + kPagePieceBytes, page.size());
    while (end < page.size() && end > at + 1 && is_utf8_continuation(page[end])) --end;
    tokenizer.feed(page.substr(at, end - at));
    at = end;
  }
  tokenizer.finish();
  return true;
}

const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool string_member_is(const Json& object, std::string_view name, std::string_view want) {
  const Json* value = member(object, name);
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == want;
}

ToolError check_embedded_versions(const Json& manifest, const Json& document,
                                  const Manifest& container) {
  const bool agree = string_member_is(manifest, "kind", "vorna-standalone") &&
                     string_member_is(manifest, "schemaVersion", container.schemaVersion) &&
                     string_member_is(manifest, "engineVersion", container.engineVersion) &&
                     string_member_is(manifest, "runnerVersion", container.runnerVersion) &&
                     string_member_is(document, "schemaVersion", container.schemaVersion);
  return agree ? ToolError::Accepted : ToolError::Manifest;
}

ToolError collect_pdf(ToolResources& resources, const Json& manifest) {
  const Json* pdf = member(manifest, "pdf");
  if (pdf == nullptr || !pdf->is_object()) return ToolError::Accepted;
  if (const Json* sources = member(*pdf, "sources")) {
    if (const ToolError e = collect_tool_data_urls(resources, "pdf:source:", *sources);
        e != ToolError::Accepted) {
      return e;
    }
  }
  if (const Json* reader = member(*pdf, "reader")) {
    const auto text = tool_data_url_payload(*reader);
    if (!text) return text.error();
    resources.insert_or_assign("pdf:reader", *text);
  }
  const Json* runtime = member(*pdf, "runtime");
  if (runtime == nullptr || !runtime->is_object()) return ToolError::Accepted;
  if (const Json* worker = member(*runtime, "worker")) {
    const auto text = tool_data_url_payload(*worker);
    if (!text) return text.error();
    resources.insert_or_assign("pdf:worker", *text);
  }
  if (const Json* extra = member(*runtime, "resources")) {
    if (!extra->is_object()) return ToolError::Payload;
    for (auto it = extra->begin(); it != extra->end(); ++it) {
      if (!it->is_string()) return ToolError::Payload;
      resources.insert_or_assign("pdf:resource:" + it.key(), it->get_ref<const std::string&>());
    }
  }
  return ToolError::Accepted;
}

ToolError collect_icons(ToolResources& resources, const std::vector<std::string>& icons) {
  for (std::size_t n = 0; n < icons.size(); ++n) {
    const auto text = base64_data_url_text(icons[n]);
    if (!text) return ToolError::Payload;
    resources.insert_or_assign("favicon:" + std::to_string(n), *text);
  }
  return ToolError::Accepted;
}

bool is_font_url(std::string_view url) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {
      "data:font/", "data:application/font-", "data:application/x-font-"};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view p) { return url.starts_with(p); });
}

// Every "data:" in style text must start a Base64 font URL that ends before
// a quote, a closing parenthesis, a space or a line break.
ToolError collect_fonts(ToolResources& resources, const std::vector<CollectedText>& styles) {
  std::size_t n = 0;
  for (const CollectedText& style : styles) {
    const std::string_view text = style.view();
    std::size_t from = 0;
    while (true) {
      const std::size_t at = text.find("data:", from);
      if (at == std::string_view::npos) break;
      const std::size_t end = text.find_first_of("'\") \r\n", at);
      if (end == std::string_view::npos) return ToolError::Payload;
      const std::string_view url = text.substr(at, end - at);
      const auto split = split_base64_data_url(url);
      if (!is_font_url(url) || !split) return ToolError::Payload;
      resources.insert_or_assign("font:" + std::to_string(n++), split->second);
      from = end;
    }
  }
  return ToolError::Accepted;
}

std::uint64_t add_capped(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return a > kMax - b ? kMax : a + b;
}

}  // namespace

ToolError inventory_tool_html(const ToolContainer& container, const InventoryOptions& options) {
  const ToolTimeBudget budget(options.clock != nullptr ? *options.clock : base::system_clock(),
                              options.cancel);
  const Manifest& manifest = container.manifest;

  ToolPageSink sink(container.page);
  if (!tokenize_page(container.page, sink, budget)) return ToolError::Payload;
  if (sink.failed || sink.current) return ToolError::Payload;

  const auto manifest_script = sink.scripts.find(kEmbeddedManifestKey);
  const auto document_script = sink.scripts.find(kEmbeddedDocumentKey);
  if (manifest_script == sink.scripts.end() || document_script == sink.scripts.end()) {
    return ToolError::Payload;
  }
  const std::string_view manifest_text = manifest_script->second.view();
  const std::string_view document_text = document_script->second.view();
  if (manifest_text.size() + document_text.size() > kMaxEmbeddedJsonBytes) {
    return ToolError::Payload;
  }

  std::uint64_t values = kPageJsonValueBudget;
  const auto embedded = parse_tool_page_json(manifest_text, values);
  if (!embedded) return embedded.error();
  const auto document = parse_tool_page_json(document_text, values);
  if (!document) return document.error();
  if (const ToolError e = check_embedded_versions(*embedded, *document, manifest);
      e != ToolError::Accepted) {
    return e;
  }
  if (add_capped(count_tool_blocks(*document), count_tool_blocks(*embedded)) > kMaxToolBlocks) {
    return ToolError::Payload;
  }

  const auto module = sink.scripts.find(kModuleKey);
  if (module == sink.scripts.end()) return ToolError::Payload;
  if (base::to_hex(base::sha256(module->second.view())) != manifest.runnerBuildSha256) {
    return ToolError::Hash;
  }

  ToolResources resources;
  for (const auto& [key, text] : sink.scripts) {
    if (key == kModuleKey || key == kEmbeddedManifestKey || key == kEmbeddedDocumentKey) continue;
    if (key.size() < kPayloadScriptPrefix.size() || !key.starts_with(kPayloadScriptPrefix)) {
      return ToolError::Payload;
    }
    resources.insert_or_assign("payload:" + key.substr(kPayloadScriptPrefix.size()),
                               base::trim_white_space(text.view()));
  }
  if (const Json* images = member(*embedded, "images")) {
    if (const ToolError e = collect_tool_data_urls(resources, "image:", *images);
        e != ToolError::Accepted) {
      return e;
    }
  }
  if (const ToolError e = collect_pdf(resources, *embedded); e != ToolError::Accepted) return e;
  if (const ToolError e = collect_icons(resources, sink.icons); e != ToolError::Accepted) return e;
  if (const ToolError e = collect_fonts(resources, sink.styles); e != ToolError::Accepted) return e;

  if (resources.size() != manifest.payloads.size()) return ToolError::Payload;
  std::uint64_t decoded_total = 0;
  for (const Payload& payload : manifest.payloads) {
    if (budget.expired()) return ToolError::Payload;
    const auto resource = resources.find(payload.name);
    if (resource == resources.end()) return ToolError::Payload;
    if (const ToolError e = verify_tool_payload(payload, resource->second, decoded_total, budget);
        e != ToolError::Accepted) {
      return e;
    }
  }
  return ToolError::Accepted;
}

}  // namespace orlix::tool
