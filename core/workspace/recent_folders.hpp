#pragma once
// The recent folders: at most kMaxRecentFolders records, newest first, kept
// across runs in recent-folders.json.
//   - The file is one JSON array of {id, path} objects written compactly
//     (no spaces or line breaks, keys in that order, no line break at the
//     end). It is replaced whole: written to "recent-folders.json.tmp" (0600)
//     beside it, flushed, and renamed over it, the folder flushed after; a
//     failed save removes its temporary file and leaves the old list file.
//     Whatever is at the temporary name is removed first and the file made
//     new there (never a link followed, never an open that waits), so no
//     FIFO, device or link another program puts there can hold a save.
//   - Reading is lenient about the file and strict about its text: a
//     missing, unreadable or oversized (over kMaxRecentFileBytes) file, or a
//     text the strict reader refuses anywhere (a repeated key, text after the
//     array, a record without `id` or `path`), gives an empty list. Records
//     are objects with both `id` and `path` strings (other keys skipped) or
//     two-element arrays [id, path]; the first twelve are kept.
//   - `id` is the SHA-256 of the path in hex. A path that is not UTF-8 has no
//     record (its folder is still opened): the writer never meets one, and
//     writes nothing that is not valid JSON.
// Pure functions except load_ and save_, which use the Files they are given.
// Any thread.
//
// Usage:
//   std::vector<RecentRecord> list = load_recent_folders(files, path);
//   remember_folder(list, "/home/me/work");
//   if (auto saved = save_recent_folders(files, path, list); !saved) report(saved.error());

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_response.hpp"
#include "platform/files.hpp"

namespace orlix::workspace {

inline constexpr std::size_t kMaxRecentFolders = 12;
inline constexpr std::size_t kMaxRecentFileBytes = 65'536;
inline constexpr std::string_view kLocalDriveName = "Local drive";

struct RecentRecord {
  std::string id;
  std::string path;
  friend bool operator==(const RecentRecord&, const RecentRecord&) = default;
};

base::Result<std::vector<RecentRecord>> parse_recent_folders(std::string_view bytes);

// The file's whole text.
std::string recent_folders_text(const std::vector<RecentRecord>& list);

// Writes the text to an open file.
platform::OsResult<void> write_recent_folders(platform::Files& files, int fd,
                                              const std::vector<RecentRecord>& list);

std::vector<RecentRecord> load_recent_folders(platform::Files& files, const std::string& path);

// `io` "Cannot remember recent folders: ..." on any failure.
WorkspaceResult<void> save_recent_folders(platform::Files& files, const std::string& path,
                                          const std::vector<RecentRecord>& list);

// Puts the folder first (once) and keeps twelve. False, changing nothing,
// for a path that is not UTF-8.
bool remember_folder(std::vector<RecentRecord>& list, const std::string& canonical_path);

// The name a folder is shown by: its last component as text, or "Local
// drive" for "/".
std::string folder_display_name(std::string_view canonical_path);

std::vector<RecentFolder> recent_folder_entries(const std::vector<RecentRecord>& list);

}  // namespace orlix::workspace
