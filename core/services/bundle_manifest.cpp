/*
 * Turns a manifest record into JSON, in full or as a short summary, and judges whether a path text
 * may name a resource. Both JSON builders copy field by field into an ordered object, so the order
 * of the assignments is the order of the output. Nothing here keeps state or checks the values it
 * writes.
 */
#include "core/services/bundle_manifest.hpp"

namespace orlix::services {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

nlohmann::ordered_json bundle_manifest_json(const BundleManifest& manifest) {
  // Starting from an array, not a default value, makes a manifest without files write [] rather
  // than null, which the reader refuses.
  Json files = Json::array();
  for (const FileHash& entry : manifest.files) {
    files.push_back(Json{{"path", entry.path}, {"sha256", entry.sha256}, {"size", entry.size}});
  }
  Json out = Json::object();
  out["manifestVersion"] = manifest.manifest_version;
  out["protocolVersion"] = manifest.protocol_version;
  out["schemaVersion"] = manifest.schema_version;
  out["engineVersion"] = manifest.engine_version;
  out["buildId"] = manifest.build_id;
  out["target"] = manifest.target;
  out["nodeVersion"] = manifest.node_version;
  out["pythonVersion"] = manifest.python_version;
  out["playwrightVersion"] = manifest.playwright_version;
  out["pythonExecutable"] = manifest.python_executable;
  out["chromiumExecutable"] = manifest.chromium_executable;
  out["kernelPath"] = manifest.kernel_path;
  out["fontFiles"] = manifest.font_files;
  out["browserVersion"] = manifest.browser_version;
  out["files"] = std::move(files);
  return out;
}

bool is_relative_resource_path(std::string_view path) {
  if (path.empty()) return false;
  if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos) return false;
  if (path.front() == '/') return false;
  bool first = true;
  std::size_t start = 0;
  // Goes segment by segment: "a/./b" gives "a", "." and "b" and passes, since "." is refused only
  // as the first. After the slash in "a/", start equals the length, so the last segment is empty
  // and let through.
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (first && segment == ".") return false;
    if (segment == "..") return false;
    first = false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

nlohmann::ordered_json resource_summary_json(const BundleManifest* manifest) {
  if (manifest == nullptr) return nullptr;
  Json out = Json::object();
  out["manifestVersion"] = manifest->manifest_version;
  out["protocolVersion"] = manifest->protocol_version;
  out["schemaVersion"] = manifest->schema_version;
  out["engineVersion"] = manifest->engine_version;
  out["buildId"] = manifest->build_id;
  out["target"] = manifest->target;
  out["nodeVersion"] = manifest->node_version;
  out["pythonVersion"] = manifest->python_version;
  out["playwrightVersion"] = manifest->playwright_version;
  out["browserVersion"] = manifest->browser_version;
  // Only the number of listed files goes out, not their paths or digests.
  out["resourceCount"] = manifest->files.size();
  return out;
}

}  // namespace orlix::services
