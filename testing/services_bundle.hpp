#pragma once
// A whole services bundle for tests, written into a folder: real files,
// real sizes and digests, a manifest.json that verify_bundle accepts, and a
// worker that runs (node/node is a small ELF program that starts the
// Node.js found at configure time with testing/fake_programs/
// services_worker.cjs as worker/desktop-worker.cjs; the Python and browser
// executables are small ELF stand-ins).
//
// Every rule of the check has a switch: change the layout before writing it.
//   - BundleFile: left off the disk, left out of the list, listed under
//     another spelling, with another size or digest;
//   - the manifest's pins and named paths: edit layout.manifest;
//   - manifest_text: a manifest.json written as given instead.
// write_bundle fills layout.manifest.files (in file order) and returns the
// manifest it wrote.
// Thread: any; writes only under the given folder.
//
// Usage:
//   TempFolder dir;
//   BundleLayout layout = default_bundle_layout({.scenario = R"({"record": "/tmp/r"})"});
//   layout.file("fonts/Geist.woff2").listed = false;
//   write_bundle(dir.path(), layout);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/services/bundle_manifest.hpp"

namespace orlix::testing {

struct BundleFile {
  std::string path = {};
  std::string content = {};
  bool on_disk = true;
  bool listed = true;
  std::optional<std::string> listed_path = std::nullopt;  // the list's spelling, if another
  std::optional<std::uint64_t> listed_size = std::nullopt;
  std::optional<std::string> listed_sha256 = std::nullopt;
  unsigned mode = 0644;
};

struct BundleLayout {
  services::BundleManifest manifest = {};  // `files` is made by write_bundle
  std::vector<BundleFile> files = {};
  std::optional<std::string> manifest_text = std::nullopt;

  // The file with this path; aborts when there is none.
  BundleFile& file(std::string_view path);
};

struct BundleOptions {
  std::string scenario = "{}";  // worker/scenario.json
  std::string target = {};      // empty: this build's target
};

BundleLayout default_bundle_layout(const BundleOptions& options = {});

// Folders are made as needed. Aborts when the folder cannot be written.
services::BundleManifest write_bundle(const std::string& root, BundleLayout layout);

// The bytes of the ELF stand-ins, for tests that build files of their own.
std::string elf_stand_in();
std::string node_launcher();
std::string services_worker_script();

}  // namespace orlix::testing
