#pragma once
// Saving a worksheet back in place. Nothing touches the worksheet until
// every check has passed:
//   - check_expected_revision: the file on disk is still the one recorded
//     and holds exactly the bytes the page read (hashed through the kept
//     descriptor and through a fresh open).
//   - stage_save: a new ".orlix-save-<write token>.tmp" beside the
//     worksheet, created 0600 with O_EXCL|O_NOFOLLOW relative to a
//     descriptor of the worksheet's folder, which is opened with no link on
//     any component and must hold the recorded worksheet. Staged files of
//     saves of other runs of the program (another session in the token)
//     that were killed before they ended are removed first; this run's own
//     are never touched.
//   - commit_staged_save: checks the staged file against the running hash,
//     copies the old content into ".orlix-recovery/<H>.<T>.bak" (H the
//     SHA-256 of the file name, T 32 hex digits of nanoseconds, so names
//     sort by age) through a temporary name, checks the worksheet again,
//     gives the staged file the worksheet's mode, swaps it with the
//     worksheet and checks what came out (checked_replace.hpp), flushes
//     the folder, reopens and re-records the file, and keeps the ten newest
//     recovery copies of that name, always including the one it just made.
//     Temporaries of that worksheet's recovery copies left by killed
//     commits are removed on the way.
//   - A version another program put at the name after the last check is
//     never lost: it goes back to the name, or, where it cannot, becomes
//     the recovery copy "<H>.<T+1>.bak"; the answer is `conflict`.
// Every step reaches the worksheet, its folder and the recovery folder
// without following a symbolic link on any component: a link swapped in
// answers `unsafe_path` or `conflict`, never another file.
// A commit that fails before the rename leaves the worksheet as it was; one
// that fails at the rename leaves the worksheet and the new recovery copy.
// Errors: FileError values; `conflict` whenever something else changed the
// worksheet or the staged file. Called with the FileState lock held.
//
// Usage:
//   ORLIX_TRY_VOID(check_expected_revision(files, record, expected));
//   ORLIX_TRY(auto staged, stage_save(files, record, write_token));
//   ORLIX_TRY_VOID(commit_staged_save(files, clock, record, save));

#include <cstddef>
#include <string>
#include <string_view>

#include "core/files/file_error.hpp"
#include "core/files/file_state.hpp"

namespace orlix::files {

inline constexpr std::string_view kRecoveryFolderName = ".orlix-recovery";
inline constexpr std::string_view kStagedPrefix = ".orlix-save-";
inline constexpr std::size_t kRecoveryCopiesKept = 10;
inline constexpr std::size_t kRecoveryCopyStep = 8'192;

FileResult<void> check_expected_revision(platform::Files& files, const OpenLocalFile& record,
                                         std::string_view expected_revision);

struct StagedFile {
  platform::UniqueFd folder;
  std::string name;
  platform::UniqueFd handle;
};

// `io` "Cannot prepare a local save.", or `unsafe_path` / `conflict` when
// the folder on the path is a link now or no longer holds the worksheet.
FileResult<StagedFile> stage_save(platform::Files& files, const OpenLocalFile& record,
                                  std::string_view write_token);

FileResult<void> commit_staged_save(platform::Files& files, const NanoClock& now_ns, OpenLocalFile& record,
                                    StagedSave& save);

// H for a worksheet: 64 hex digits of the SHA-256 of its file name.
std::string recovery_name_hash(std::string_view resolved_path);

// Keeps kRecoveryCopiesKept copies named "<H>.*.bak" in the folder: `keep`
// (the copy the save just made, wherever its time stamp sorts it) and the
// newest of the others. The first failure ends the pruning.
platform::OsResult<void> prune_file_recovery_copies(platform::Files& files, int recovery_folder,
                                                    std::string_view name_hash, std::string_view keep);

}  // namespace orlix::files
