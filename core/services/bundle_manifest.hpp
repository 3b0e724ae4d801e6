#pragma once
// The services bundle's own manifest.json: the pins this build checks, the
// executables it names and every file of the bundle with its size and
// SHA-256.
//   - read_bundle_manifest reads the text strictly: one JSON value and white
//     space after it; an object with exactly the fifteen members (any order)
//     or an array of the fifteen values in member order; the same for each
//     `files` entry (three members); a member not named, given twice,
//     missing or of the wrong type is refused; integers are digits only and
//     within their range (1.0, -0 and "1" are not integers here); text is
//     UTF-8. The reader checks no rule beyond types: the pins and paths are
//     verify_bundle's.
//   - is_relative_resource_path: not empty, no '\' or ':', no leading '/',
//     no leading "." segment, no ".." segment anywhere; empty and later "."
//     segments are let through.
//   - resource_summary_json: the `resourceManifest` of the services status,
//     or null without a verified manifest.
// Pure functions; any thread.
//
// Usage:
//   ORLIX_TRY(BundleManifest manifest, read_bundle_manifest(text));
//   status["resourceManifest"] = resource_summary_json(&manifest);

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::services {

struct FileHash {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  friend bool operator==(const FileHash&, const FileHash&) = default;
};

struct BundleManifest {
  std::uint32_t manifest_version = 0;
  std::uint32_t protocol_version = 0;
  std::string schema_version;
  std::string engine_version;
  std::string build_id;
  std::string target;
  std::string node_version;
  std::string python_version;
  std::string playwright_version;
  std::string python_executable;
  std::string chromium_executable;
  std::string kernel_path;
  std::vector<std::string> font_files;
  std::string browser_version;
  std::vector<FileHash> files;
  friend bool operator==(const BundleManifest&, const BundleManifest&) = default;
};

// The error is the reader's reason, for diagnostics only; verify_bundle
// gives its own sentence.
base::Result<BundleManifest> read_bundle_manifest(std::string_view text);

// The manifest as the compact JSON object with its fifteen members in
// order (the test fixtures write bundles with it).
nlohmann::ordered_json bundle_manifest_json(const BundleManifest& manifest);

bool is_relative_resource_path(std::string_view path);

// {"manifestVersion", "protocolVersion", "schemaVersion", "engineVersion",
//  "buildId", "target", "nodeVersion", "pythonVersion", "playwrightVersion",
//  "browserVersion", "resourceCount"}; null for nullptr.
nlohmann::ordered_json resource_summary_json(const BundleManifest* manifest);

}  // namespace orlix::services
