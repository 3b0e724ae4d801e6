#pragma once
// Replacing a worksheet by a staged file so that a version another program
// puts at the name while the save runs is never lost.
//
// The caller has checked the worksheet already; between that check and the
// replacement another program (a sync client, an editor) may still put its
// own version at the name. So the staged file is swapped with whatever is
// at the name in one step (RENAME_EXCHANGE), and what came out is checked:
//   - the expected worksheet: `replaced`; it now lies under the staged
//     name, which the caller removes as it removes every staged file.
//   - anything else: swapped back, and `changed`. Should the swap back
//     fail, or another version arrive at the name before it, that version
//     is handed to `keep` (which moves it to a recovery copy) and the
//     answer is `changed` still. While the staged file stood at the name,
//     another program may have written into it there; what the swap back
//     brings to the staged name is left for the caller to remove only
//     while it is still the staged file as the save left it (the same
//     inode; size, modification and status-change times unchanged from
//     the look right after the first swap to the one just before the swap
//     back, size and modification time through the swap back too; the
//     content still `staged_revision`), else it goes to `keep` as well.
// Where the file system cannot swap (EINVAL, ENOSYS, EOPNOTSUPP), the file
// at the name is first moved aside under a name derived from the staged one
// (".old" for ".tmp"), checked there, and either replaced by the staged file
// with a rename that never overwrites, or moved back the same way; the
// worksheet's name is empty for that moment. Where the file system knows no
// rename flags at all, the staged file is renamed over the name, the one
// step such a file system offers.
// What no step could bring back is never removed: `left` then names it, and
// the caller must keep that name.
// Errors: the system error of a step that failed; `left` tells what it left.
// Thread: as the caller's; the caller holds the lock of its saves.
//
// Usage:
//   auto outcome = replace_checked(files, {.folder = folder, .staged_name = staged, .name = name,
//                                          .staged_fd = fd, .staged_revision = written,
//                                          .is_expected = check, .keep = keep});
//   if (!outcome) return io(outcome.error().error);
//   if (*outcome == ReplaceOutcome::changed) return conflict();

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace orlix::files {

enum class ReplaceOutcome { replaced, changed };

struct CheckedReplace {
  int folder = -1;
  const std::string& staged_name;
  const std::string& name;
  int staged_fd = -1;  // the staged file, open; tells it from another file
  // The SHA-256, in hex, of what the save wrote into the staged file.
  std::string_view staged_revision;
  // Whether the file now at folder/at_name is the worksheet this save may
  // replace (same file, the revision the page read). Never follows a link.
  std::function<bool(int folder, const std::string& at_name)> is_expected;
  // Keeps another program's version, found at folder/at_name, as a
  // recovery copy; the name must be gone from the folder afterwards.
  std::function<platform::OsResult<void>(int folder, const std::string& at_name)> keep;
};

struct ReplaceFailure {
  platform::OsError error;
  std::string left;      // a name in the folder that holds a version to keep, or ""
  bool changed = false;  // another program's version was found at the name
};

std::expected<ReplaceOutcome, ReplaceFailure> replace_checked(platform::Files& files, const CheckedReplace& r);

// The name a file at the worksheet's name is moved aside to where the file
// system cannot swap: the staged name with ".old" for ".tmp".
std::string aside_name(const std::string& staged_name);

}  // namespace orlix::files
