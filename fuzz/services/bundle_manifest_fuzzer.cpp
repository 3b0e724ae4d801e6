// The bundle manifest reader on hostile text: whatever it accepts is written
// back by the fixtures' writer as text it reads to the same manifest.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/services/bundle_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = orlix::services::read_bundle_manifest(text);
  if (!manifest) return 0;
  const auto again = orlix::services::read_bundle_manifest(orlix::services::bundle_manifest_json(*manifest).dump());
  if (!again || !(*again == *manifest)) {
    std::fprintf(stderr, "bundle manifest fuzzer: an accepted manifest does not read back\n");
    std::abort();
  }
  for (const auto& entry : manifest->files) (void)orlix::services::is_relative_resource_path(entry.path);
  (void)orlix::services::resource_summary_json(&*manifest).dump();
  return 0;
}
