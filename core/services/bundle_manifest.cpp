#include "core/services/bundle_manifest.hpp"

#include <limits>
#include <span>

#include "core/base/strict_json.hpp"

namespace orlix::services {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kManifestMembers[] = {
    "manifestVersion", "protocolVersion",   "schemaVersion",      "engineVersion", "buildId",
    "target",          "nodeVersion",       "pythonVersion",      "playwrightVersion",
    "pythonExecutable", "chromiumExecutable", "kernelPath",       "fontFiles",     "browserVersion",
    "files"};

constexpr std::string_view kFileHashMembers[] = {"path", "sha256", "size"};

// manifest -> files -> entry -> value: anything deeper has the wrong type.
constexpr std::size_t kMaxDepth = 3;

base::Result<std::uint64_t> read_unsigned(const Json& value, std::string_view name, std::uint64_t max) {
  if (!value.is_number_unsigned()) return base::fail("`" + std::string(name) + "` is not an unsigned integer");
  const std::uint64_t number = value.get<std::uint64_t>();
  if (number > max) return base::fail("`" + std::string(name) + "` is out of range");
  return number;
}

base::Result<std::string> read_text(const Json& value, std::string_view name) {
  if (!value.is_string()) return base::fail("`" + std::string(name) + "` is not a string");
  return value.get<std::string>();
}

base::Result<std::vector<std::string>> read_texts(const Json& value, std::string_view name) {
  if (!value.is_array()) return base::fail("`" + std::string(name) + "` is not an array");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    ORLIX_TRY(std::string text, read_text(element, name));
    out.push_back(std::move(text));
  }
  return out;
}

base::Result<FileHash> read_file_hash(const Json& value) {
  ORLIX_TRY(auto members, base::read_record(value, kFileHashMembers));
  FileHash entry;
  ORLIX_TRY(entry.path, read_text(*members[0], "path"));
  ORLIX_TRY(entry.sha256, read_text(*members[1], "sha256"));
  ORLIX_TRY(entry.size, read_unsigned(*members[2], "size", std::numeric_limits<std::uint64_t>::max()));
  return entry;
}

base::Result<std::vector<FileHash>> read_file_hashes(const Json& value) {
  if (!value.is_array()) return base::fail("`files` is not an array");
  std::vector<FileHash> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    ORLIX_TRY(FileHash entry, read_file_hash(element));
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

base::Result<BundleManifest> read_bundle_manifest(std::string_view text) {
  auto document = base::parse_strict_json(text, {.max_depth = kMaxDepth});
  if (!document) return base::fail(document.error().message);
  ORLIX_TRY(auto m, base::read_record(*document, kManifestMembers));
  constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
  BundleManifest out;
  ORLIX_TRY(const std::uint64_t manifest_version, read_unsigned(*m[0], kManifestMembers[0], kU32));
  ORLIX_TRY(const std::uint64_t protocol_version, read_unsigned(*m[1], kManifestMembers[1], kU32));
  out.manifest_version = static_cast<std::uint32_t>(manifest_version);
  out.protocol_version = static_cast<std::uint32_t>(protocol_version);
  ORLIX_TRY(out.schema_version, read_text(*m[2], kManifestMembers[2]));
  ORLIX_TRY(out.engine_version, read_text(*m[3], kManifestMembers[3]));
  ORLIX_TRY(out.build_id, read_text(*m[4], kManifestMembers[4]));
  ORLIX_TRY(out.target, read_text(*m[5], kManifestMembers[5]));
  ORLIX_TRY(out.node_version, read_text(*m[6], kManifestMembers[6]));
  ORLIX_TRY(out.python_version, read_text(*m[7], kManifestMembers[7]));
  ORLIX_TRY(out.playwright_version, read_text(*m[8], kManifestMembers[8]));
  ORLIX_TRY(out.python_executable, read_text(*m[9], kManifestMembers[9]));
  ORLIX_TRY(out.chromium_executable, read_text(*m[10], kManifestMembers[10]));
  ORLIX_TRY(out.kernel_path, read_text(*m[11], kManifestMembers[11]));
  ORLIX_TRY(out.font_files, read_texts(*m[12], kManifestMembers[12]));
  ORLIX_TRY(out.browser_version, read_text(*m[13], kManifestMembers[13]));
  ORLIX_TRY(out.files, read_file_hashes(*m[14]));
  return out;
}

nlohmann::ordered_json bundle_manifest_json(const BundleManifest& manifest) {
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
  out["resourceCount"] = manifest->files.size();
  return out;
}

}  // namespace orlix::services
