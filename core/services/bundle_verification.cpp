#include "core/services/bundle_verification.hpp"

#include <atomic>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/files/file_identity.hpp"
#include "core/services/bundle_link.hpp"
#include "core/services/bundle_listed_files.hpp"
#include "core/services/bundle_tree_walk.hpp"
#include "core/services/check_threads.hpp"
#include "core/services/runtime_executable.hpp"
#include "core/services/runtime_target.hpp"

namespace orlix::services {
namespace {

using platform::Files;

using base::fail;

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// A relative resource path without its empty and "." segments: the path
// the file is looked up by.
std::string normal_form(std::string_view path) {
  // Most paths are already in it.
  if (path.find("//") == std::string_view::npos && path.find("/./") == std::string_view::npos &&
      !path.ends_with('/') && !path.ends_with("/.")) {
    return std::string(path);
  }
  std::string out;
  out.reserve(path.size());
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view segment = path.substr(start, slash - start);
    if (!segment.empty() && segment != ".") {
      if (!out.empty()) out += '/';
      out += segment;
    }
    start = slash + 1;
  }
  return out;
}

base::Result<std::string> read_manifest_text(Files& files, const std::string& path) {
  auto opened = files::open_shared_read(files, path);
  if (!opened) return fail(kManifestUnreadable);
  std::string text;
  std::vector<std::byte> buffer(kHashPieceBytes);
  for (;;) {
    auto n = files.read(opened->fd.get(), buffer);
    if (!n) return fail(kManifestUnreadable);
    if (*n == 0) return text;
    // It grew past the limit after it was looked at: the size rule holds.
    if (text.size() + *n > kMaxManifestBytes) return fail(kInvalidManifest);
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

base::Result<void> check_pins(const BundleManifest& m, std::string_view target) {
  const bool ok = m.manifest_version == 1 && m.protocol_version == 1 && m.target == target &&
                  m.schema_version == kSchemaVersion && !m.build_id.empty() && m.engine_version == kEngineVersion &&
                  m.node_version.size() >= 3 && m.node_version.starts_with(kNodeVersionPrefix) &&
                  m.playwright_version == kPlaywrightVersion && !m.files.empty() &&
                  m.files.size() <= kMaxListedFiles;
  if (!ok) return fail(kVersionMismatch);
  return {};
}

bool any_starts_with(const BundleManifest& m, std::string_view prefix) {
  for (const FileHash& entry : m.files) {
    if (entry.path.starts_with(prefix)) return true;
  }
  return false;
}

base::Result<void> check_named_files(const BundleManifest& m, const std::unordered_set<std::string_view>& listed,
                                     std::string_view target) {
  if (!listed.contains(m.python_executable) || !listed.contains(m.chromium_executable)) {
    return fail(kExecutableNotHashed);
  }
  bool fonts_listed = !m.font_files.empty();
  for (const std::string& font : m.font_files) fonts_listed = fonts_listed && listed.contains(font);
  if (!any_starts_with(m, m.kernel_path + "/") || !is_relative_resource_path(m.kernel_path) || !fonts_listed) {
    return fail(kKernelOrFontsInvalid);
  }
  const std::string node = runtime_node_path(target);
  for (std::string_view required : {std::string_view(node), std::string_view(m.python_executable),
                                    kWorkerScriptPath, kKernelBridgePath}) {
    if (!listed.contains(required)) return fail(kRequiredExecutableAbsent);
  }
  if (!any_starts_with(m, "chromium/") || !any_starts_with(m, "fonts/")) return fail(kChromiumOrFontsMissing);
  return {};
}

}  // namespace

base::Result<BundleManifest> verify_bundle(Files& files, const std::string& root, std::string_view target) {
  const std::string manifest_path = join(root, kManifestFileName);
  auto manifest_stat = files.lstat(manifest_path);
  if (!manifest_stat) return fail(kResourcesMissing);
  if (is_bundle_link(*manifest_stat) || manifest_stat->size > kMaxManifestBytes) return fail(kInvalidManifest);
  // Every read goes through the resolved root: the root itself may be
  // reached through a link, nothing below it may.
  auto canonical = files.realpath(root);
  if (!canonical) return fail(kDirectoryMissing);
  const std::string& base = *canonical;
  ORLIX_TRY(const std::string text, read_manifest_text(files, join(base, kManifestFileName)));
  auto manifest = read_bundle_manifest(text);
  if (!manifest) return fail(kManifestInvalid);
  ORLIX_TRY_VOID(check_pins(*manifest, target));

  // Every folder below is reached from here, so what lies above the root
  // is looked up once, not again for each file.
  auto root_fd = files.open(base, {.directory = true, .no_follow = true, .path_only = true});
  if (!root_fd) return fail(kDirectoryMissing);

  // The entries' own rules first, in list order: the files are then checked
  // on several threads up to the first bad entry, and a failure of one of
  // those files comes before the bad entry, as in a check one by one.
  std::unordered_set<std::string_view> listed;
  listed.reserve(manifest->files.size());
  std::vector<std::string> relative;
  relative.reserve(manifest->files.size());
  for (const FileHash& entry : manifest->files) {
    if (!is_relative_resource_path(entry.path) || entry.sha256.size() != 64) break;
    // A path listed twice.
    if (!listed.insert(entry.path).second) break;
    relative.push_back(normal_form(entry.path));
  }
  const bool all_good = relative.size() == manifest->files.size();

  // The walk counts only when every entry passes and every later check
  // has passed too; it reads nothing, so it can run beside the files' checks.
  BundleTreeWalk walk(files, base, root_fd->get(), listed);
  std::atomic<bool> walked{false};
  auto bad_file = check_listed_files(files, root_fd->get(), std::span(manifest->files).first(relative.size()),
                                     relative, check_thread_count(), [&] {
                                       if (!all_good) return;
                                       walk.run();
                                       walked = true;
                                     });
  if (bad_file) return std::unexpected(std::move(bad_file->error));
  if (!all_good) return fail(kInvalidEntry);

  ORLIX_TRY_VOID(check_named_files(*manifest, listed, target));
  for (const std::string& executable :
       {runtime_node_path(target), manifest->python_executable, manifest->chromium_executable}) {
    ORLIX_TRY_VOID(check_runtime_executable(files, join(base, executable), target));
  }
  if (!walked) walk.run();
  if (auto sentence = walk.first_failure()) return fail(*sentence);
  return std::move(*manifest);
}

}  // namespace orlix::services
