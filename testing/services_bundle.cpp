/*
 * Builds a services bundle in memory and then writes it out as a folder. default_bundle_layout
 * fills a manifest and a file list that agree with each other, a test may change either, and
 * write_bundle puts the files on disk and derives the manifest's file list from them. The manifest
 * is written last, once each entry has its path, digest and size. Files that cannot be opened
 * abort the test through give_up.
 */
#include "testing/services_bundle.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/base/sha256.hpp"
#include "core/services/bundle_verification.hpp"
#include "core/services/runtime_target.hpp"

namespace orlix::testing {
namespace {

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "services bundle: %s\n", what.c_str());
  std::abort();
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) give_up(std::string("cannot read ") + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the folder before each slash and leaves out what follows the last one:
// kernel/packages/sympy.whl makes kernel and kernel/packages. The result of mkdir is ignored
// because the folder often exists already; a folder that is really missing shows up when
// write_file cannot open its file.
void make_parents(const std::string& root, const std::string& relative) {
  for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    ::mkdir((root + "/" + relative.substr(0, slash)).c_str(), 0755);
  }
}

void write_file(const std::string& path, std::string_view content, unsigned mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) give_up("cannot write " + path);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closed first so the content is flushed; the chmod then sets the mode exactly, whatever the
  // umask took away when the file was created.
  out.close();
  ::chmod(path.c_str(), mode);
}

}  // namespace

std::string elf_stand_in() { return read_file(ORLIX_FAKE_EXIT); }
std::string node_launcher() { return read_file(ORLIX_FAKE_NODE_LAUNCHER); }
std::string services_worker_script() { return read_file(ORLIX_SERVICES_WORKER_SCRIPT); }

// The first match wins if a path occurs twice. The reference points into files, so adding or
// removing entries can invalidate it.
BundleFile& BundleLayout::file(std::string_view path) {
  for (BundleFile& f : files) {
    if (f.path == path) return f;
  }
  give_up("no file " + std::string(path));
}

BundleLayout default_bundle_layout(const BundleOptions& options) {
  std::string target = options.target;
  if (target.empty()) target = std::string(services::desktop_runtime_target().value_or("unsupported"));
  BundleLayout layout;
  services::BundleManifest& m = layout.manifest;
  m.manifest_version = 1;
  m.protocol_version = 1;
  m.schema_version = std::string(services::kSchemaVersion);
  m.engine_version = std::string(services::kEngineVersion);
  m.build_id = "test-build-1";
  m.target = target;
  m.node_version = "22.12.0";
  m.python_version = "3.13.2";
  m.playwright_version = std::string(services::kPlaywrightVersion);
  m.python_executable = "python/bin/python3";
  m.chromium_executable = "chromium/chrome";
  m.kernel_path = "kernel";
  m.font_files = {"fonts/Geist-Regular.woff2"};
  m.browser_version = "131.0.6778.33";
  const std::string elf = elf_stand_in();
  // Executable paths are copied from the manifest at this moment; changing m.python_executable in
  // the layout later does not move the file.
  layout.files = {
      {.path = services::runtime_node_path(target), .content = node_launcher(), .mode = 0755},
      {.path = std::string(services::kWorkerScriptPath), .content = services_worker_script()},
      {.path = "worker/scenario.json", .content = options.scenario},
      {.path = std::string(services::kKernelBridgePath), .content = "print('kernel bridge')\n"},
      {.path = m.python_executable, .content = elf, .mode = 0755},
      {.path = m.chromium_executable, .content = elf, .mode = 0755},
      {.path = "chromium/resources.pak", .content = std::string(3000, 'r')},
      {.path = "kernel/pyodide.asm.js", .content = "// kernel\n"},
      {.path = "kernel/packages/sympy.whl", .content = std::string(5000, 's')},
      {.path = "fonts/Geist-Regular.woff2", .content = "wOF2 font bytes"},
  };
  return layout;
}

services::BundleManifest write_bundle(const std::string& root, BundleLayout layout) {
  // The root must be an absolute path, since its first character is dropped as the slash. The
  // slash added at the end makes the last folder count as a parent too: /tmp/a/b becomes tmp/a/b/,
  // which makes tmp, tmp/a and tmp/a/b.
  make_parents("/", root.substr(1) + "/");
  ::mkdir(root.c_str(), 0755);
  layout.manifest.files.clear();
  for (const BundleFile& f : layout.files) {
    if (f.on_disk) {
      make_parents(root, f.path);
      write_file(root + "/" + f.path, f.content, f.mode);
    }
    if (!f.listed) continue;
    // Digest and size come from the content in memory, not from the disk, so a file with on_disk
    // false can still be listed with matching values.
    layout.manifest.files.push_back({.path = f.listed_path.value_or(f.path),
                                     .sha256 = f.listed_sha256.value_or(base::to_hex(base::sha256(f.content))),
                                     .size = f.listed_size.value_or(f.content.size())});
  }
  // A given manifest_text changes only what is written; the returned manifest is still the one
  // built from the layout.
  const std::string text = layout.manifest_text.value_or(services::bundle_manifest_json(layout.manifest).dump());
  write_file(root + "/manifest.json", text, 0644);
  return layout.manifest;
}

}  // namespace orlix::testing
