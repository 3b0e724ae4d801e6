#include "core/services/bundle_verification.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/base/utf8.hpp"
#include "core/files/file_identity.hpp"
#include "core/services/runtime_executable.hpp"
#include "core/services/runtime_target.hpp"

namespace orlix::services {
namespace {

using platform::FileStat;
using platform::FileType;
using platform::Files;

std::unexpected<base::Error> fail(std::string_view sentence) { return base::fail(std::string(sentence)); }

// A symbolic link, or the root of another mounted file system (a bind mount
// or a btrfs subvolume): what would lead the bundle out of its own tree.
bool is_link(const FileStat& stat) { return stat.type == FileType::symlink || stat.mount_root; }

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The names of a relative resource path, without empty and "." segments.
std::vector<std::string_view> segments_of(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view segment = path.substr(start, slash - start);
    if (!segment.empty() && segment != ".") out.push_back(segment);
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
    auto n = files.read(opened->get(), buffer);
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

// The listed file, then each folder above it, up to the root. A folder
// found sound for an earlier entry of this run is not looked at again (the
// walk at the end looks at every one once more).
base::Result<void> check_no_links(Files& files, const std::string& root, const std::vector<std::string_view>& names,
                                  std::unordered_set<std::string>& sound_folders) {
  if (names.empty()) return fail(kInvalidResourcePath);
  for (std::size_t depth = names.size(); depth > 0; --depth) {
    std::string path = root;
    for (std::size_t i = 0; i < depth; ++i) path = join(path, names[i]);
    const bool folder = depth < names.size();
    if (folder && sound_folders.contains(path)) return {};
    auto stat = files.lstat(path);
    if (!stat) return fail(kResourceMissing);
    if (is_link(*stat)) return fail(kLinkedResource);
    if (folder) sound_folders.insert(std::move(path));
  }
  return {};
}

base::Result<void> check_listed_file(Files& files, const std::string& path, const FileHash& entry,
                                     std::vector<std::byte>& buffer) {
  auto opened = files::open_shared_read(files, path);
  if (!opened) return fail(kResourceMissing);
  auto stat = files.fstat(opened->get());
  if (!stat) return fail(kResourceUnreadable);
  if (stat->size != entry.size) return fail(kSizeMismatch);
  base::Sha256 running;
  for (;;) {
    auto n = files.read(opened->get(), buffer);
    if (!n) return fail(kResourceUnreadable);
    if (*n == 0) break;
    running.update(std::string_view(reinterpret_cast<const char*>(buffer.data()), *n));
  }
  if (base::to_hex(running.finish()) != entry.sha256) return fail(kHashMismatch);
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

// Depth first; the folder pushed last is listed next.
base::Result<void> walk_tree(Files& files, const std::string& root, const std::unordered_set<std::string_view>& listed) {
  std::vector<std::pair<std::string, std::string>> stack;  // full path, path relative to the root
  stack.emplace_back(root, "");
  while (!stack.empty()) {
    auto [folder, relative_folder] = std::move(stack.back());
    stack.pop_back();
    auto entries = files.read_dir(folder);
    if (!entries) return fail(kNotInventoried);
    for (const platform::DirEntry& entry : *entries) {
      const std::string full = join(folder, entry.name);
      const std::string relative = relative_folder.empty() ? entry.name : relative_folder + "/" + entry.name;
      auto stat = files.lstat(full);
      if (!stat) return fail(kNotInventoried);
      if (is_link(*stat)) return fail(kLinkedResource);
      if (stat->type == FileType::directory) {
        stack.emplace_back(full, relative);
        continue;
      }
      if (relative == kManifestFileName) continue;
      // A name that is not UTF-8 can never be listed; replacing its bad bytes
      // could make it read as a listed name.
      if (!base::utf8::is_valid(relative) || !listed.contains(relative)) return fail(kUnlistedResource);
    }
  }
  return {};
}

}  // namespace

base::Result<BundleManifest> verify_bundle(Files& files, const std::string& root, std::string_view target) {
  const std::string manifest_path = join(root, kManifestFileName);
  auto manifest_stat = files.lstat(manifest_path);
  if (!manifest_stat) return fail(kResourcesMissing);
  if (is_link(*manifest_stat) || manifest_stat->size > kMaxManifestBytes) return fail(kInvalidManifest);
  // Every read goes through the resolved root: the root itself may be
  // reached through a link, nothing below it may.
  auto canonical = files.realpath(root);
  if (!canonical) return fail(kDirectoryMissing);
  const std::string& base = *canonical;
  ORLIX_TRY(const std::string text, read_manifest_text(files, join(base, kManifestFileName)));
  auto manifest = read_bundle_manifest(text);
  if (!manifest) return fail(kManifestInvalid);
  ORLIX_TRY_VOID(check_pins(*manifest, target));

  std::unordered_set<std::string_view> listed;
  listed.reserve(manifest->files.size());
  std::unordered_set<std::string> sound_folders;
  std::vector<std::byte> buffer(kHashPieceBytes);
  for (const FileHash& entry : manifest->files) {
    if (!is_relative_resource_path(entry.path) || listed.contains(entry.path) || entry.sha256.size() != 64) {
      return fail(kInvalidEntry);
    }
    listed.insert(entry.path);
    const std::vector<std::string_view> names = segments_of(entry.path);
    ORLIX_TRY_VOID(check_no_links(files, base, names, sound_folders));
    std::string path = base;
    for (std::string_view name : names) path = join(path, name);
    ORLIX_TRY_VOID(check_listed_file(files, path, entry, buffer));
  }

  ORLIX_TRY_VOID(check_named_files(*manifest, listed, target));
  for (const std::string& executable :
       {runtime_node_path(target), manifest->python_executable, manifest->chromium_executable}) {
    ORLIX_TRY_VOID(check_runtime_executable(files, join(base, executable), target));
  }
  ORLIX_TRY_VOID(walk_tree(files, base, listed));
  return std::move(*manifest);
}

}  // namespace orlix::services
