#pragma once
// Recovery copies of replaced worksheets, in ".orlix-recovery" directly in
// the opened folder: one folder for the worksheets of the opened folder and
// all its subfolders, shared with the copies desktop_files makes of
// worksheets that lie there (those are named "<64 hex>.<32 hex>.bak" and
// never match a workspace key, which holds a "-").
//   - recovery_key: the first 24 characters (scalar values) of the
//     worksheet's name, "-", and the SHA-256 in hex of the request's path
//     text with backslashes made slashes. Letter case is kept: on a
//     case-sensitive file system "A/x.orlix" and "a/x.orlix" are two
//     worksheets and keep two sets of copies.
//   - Copies are "<key>.<nanos>.<seq>.bak", written as "." + that name with
//     ".tmp" for ".bak" first and renamed.
//   - open_recovery_folder: creates the folder (0700) when missing; a link,
//     a mount point or anything but a folder under its name is unsafe_path
//     "The recovery folder is a link or file.".
//   - prune_worksheet_recovery_copies: keeps kKeptRecoveryCopies copies of
//     one key: the one this save made, whatever its time stamp (after the
//     wall clock stepped back it would sort last), and the newest others by
//     nanos then seq (a number may carry one leading "+"). Names that do not
//     parse, folders and links are left alone. The first failure ends it.
//   - remove_killed_temporaries: names a killed save of this worksheet left
//     (".<name>.<nanos>.<seq>.tmp" or its short form beside it,
//     ".<key>.<nanos>.<seq>.tmp" in the recovery folder), regular files only; saves run one at a time
//     under the state lock, so none of them is in progress.
// Called with the WorkspaceState lock held.
//
// Usage:
//   const std::string key = recovery_key(request.path, name);
//   ORLIX_TRY(platform::UniqueFd recovery, open_recovery_folder(files, at.root()));
//   (void)prune_worksheet_recovery_copies(files, root, recovery.get(), key, copy_name);

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_state.hpp"
#include "platform/files.hpp"

namespace orlix::workspace {

inline constexpr std::string_view kRecoveryFolder = ".orlix-recovery";
inline constexpr std::size_t kKeptRecoveryCopies = 10;
inline constexpr std::size_t kKeyNameCharacters = 24;
// A recovery copy's name ends in kCopySuffix; a name a save writes before
// renaming it into place (a worksheet or its copy) ends in kTemporarySuffix.
inline constexpr std::string_view kCopySuffix = ".bak";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

std::string recovery_key(std::string_view path_text, std::string_view name);

// ".<name>.<nanos>.<seq>.tmp" and "<key>.<nanos>.<seq>.bak" style names.
std::string stamped_name(std::string_view stem, std::string_view nanos, std::string_view seq,
                         std::string_view suffix);

WorkspaceResult<platform::UniqueFd> open_recovery_folder(platform::Files& files, int root_folder);

WorkspaceResult<void> prune_worksheet_recovery_copies(platform::Files& files, const OpenedRoot& root,
                                                      int recovery_folder, std::string_view key,
                                                      std::string_view keep);

// Removes ".<stem>.<digits>.<digits>.tmp" regular files of the folder, for
// each of the stems, in one look at the folder.
void remove_killed_temporaries(platform::Files& files, int folder, std::initializer_list<std::string_view> stems);

}  // namespace orlix::workspace
