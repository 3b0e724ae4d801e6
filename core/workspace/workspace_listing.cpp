#include "core/workspace/workspace_listing.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/workspace/folder_reach.hpp"
#include "core/workspace/unicode_lower.hpp"
#include "core/workspace/workspace_paths.hpp"

namespace orlix::workspace {
namespace {

constexpr std::string_view kAsset = "asset";
constexpr std::string_view kFolder = "folder";
constexpr std::string_view kWorksheet = "worksheet";

std::string_view kind_of(const platform::FileStat& stat, std::string_view name) {
  if (stat.type == platform::FileType::directory) return kFolder;
  if (base::to_ascii_lower(name).ends_with(".orlix")) return kWorksheet;
  return kAsset;
}

// A listed path must lead back to the entry it lists: a name that is no
// UTF-8 could only be shown with U+FFFD, the same text for many names, and
// a backslash is a separator to the path rules.
bool names_itself(std::string_view name) {
  return base::utf8::is_valid(name) && name.find('\\') == std::string_view::npos;
}

}  // namespace

SortableEntry sortable(ListingEntry entry) {
  std::string key = full_lower_case(entry.name);
  return SortableEntry{std::move(entry), std::move(key)};
}

bool compare_listing_entries(const SortableEntry& a, const SortableEntry& b) {
  if (a.entry.kind != b.entry.kind) return a.entry.kind < b.entry.kind;
  return a.key < b.key;
}

WorkspaceResult<ListingResponse> list_folder(platform::Files& files, const OpenedRoot& root,
                                             std::string_view path_text) {
  ORLIX_TRY(Components components, validate_relative_path(path_text, true));
  ORLIX_TRY(std::string full, resolve_in_root(files, root, components, true));
  auto stat = files.stat(full);
  if (!stat || stat->type != platform::FileType::directory) {
    return workspace_failure(kInvalidFolder, kNotAFolderToListMessage);
  }
  ORLIX_TRY(ReachedFolder at, reach_folder(files, root, components, components.size(), kCannotListFolder));

  const std::string prefix = path_text.empty() ? std::string() : std::string(path_text) + "/";
  std::vector<SortableEntry> kept;
  bool truncated = false;
  std::vector<platform::DirEntry> batch;
  do {
    if (auto read = files.read_dir_batch(at.folder(), batch); !read) {
      return workspace_io_error(kCannotListFolder, read.error());
    }
    for (const platform::DirEntry& found : batch) {
      if (found.name.starts_with('.')) continue;
      if (!names_itself(found.name)) continue;
      if (found.type == platform::FileType::symlink) continue;
      auto entry_stat = files.stat_at(at.folder(), found.name, platform::Follow::no_links);
      if (!entry_stat) {
        // Deleted since the folder was read: as if it had not been there.
        if (entry_stat.error().code == ENOENT) continue;
        return workspace_io_error(kCannotInspectFolder, entry_stat.error());
      }
      if (entry_stat->type == platform::FileType::symlink || entry_stat->mount_root) continue;
      if (kept.size() == kMaxListingEntries) {
        truncated = true;
        break;
      }
      std::string name = found.name;
      const std::string_view kind = kind_of(*entry_stat, name);
      std::string path = prefix + name;
      kept.push_back(sortable(ListingEntry{std::move(name), std::move(path), std::string(kind)}));
    }
  } while (!truncated && !batch.empty());

  std::stable_sort(kept.begin(), kept.end(), compare_listing_entries);
  ListingResponse out;
  out.truncated = truncated;
  out.entries.reserve(kept.size());
  for (SortableEntry& entry : kept) out.entries.push_back(std::move(entry.entry));
  return out;
}

}  // namespace orlix::workspace
