#include "core/files/checked_replace.hpp"

#include <cerrno>

#include "core/files/file_identity.hpp"

namespace orlix::files {
namespace {

using Outcome = std::expected<ReplaceOutcome, ReplaceFailure>;

bool cannot_swap(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

std::unexpected<ReplaceFailure> failed(platform::OsError error, std::string left = {}) {
  return std::unexpected(ReplaceFailure{.error = std::move(error), .left = std::move(left)});
}

// Whether the staged file, back under the staged name after a swap back,
// still holds what the save wrote, so that removing it loses nothing.
// `placed` is its look right after the first swap, `leaving` the one just
// before the swap back: no step of ours touched it between the two, so even
// its status-change time must be as it was; the swap back moves that time,
// so across it only the inode, size and modification time are compared. A
// same-size write within one tick of a coarse clock leaves all three times
// as they were, so the content must still hash to what the save wrote.
bool still_as_written(platform::Files& files, const CheckedReplace& r,
                      const platform::OsResult<platform::FileStat>& placed,
                      const platform::OsResult<platform::FileStat>& leaving) {
  if (!placed || !leaving) return false;
  if (leaving->size != placed->size || leaving->modified != placed->modified ||
      leaving->changed != placed->changed) {
    return false;
  }
  auto there = files.stat_at(r.folder, r.staged_name, platform::Follow::no_links);
  if (!there || there->device != placed->device || there->inode != placed->inode || there->size != placed->size ||
      there->modified != placed->modified) {
    return false;
  }
  auto content = hash_file_content(files, r.staged_fd);
  return content && *content == r.staged_revision;
}

// Another program's version lies at `at` and cannot go back to the name.
Outcome keep_other_version(const CheckedReplace& r, const std::string& at) {
  auto kept = r.keep(r.folder, at);
  if (!kept)
    return std::unexpected(ReplaceFailure{.error = std::move(kept.error()), .left = at, .changed = true});
  return ReplaceOutcome::changed;
}

Outcome replace_by_moving_aside(platform::Files& files, const CheckedReplace& r) {
  const std::string aside = aside_name(r.staged_name);
  auto moved = files.rename_at(r.folder, r.name, r.folder, aside, platform::Replace::refuse);
  if (!moved) {
    const int code = moved.error().code;
    if (code == ENOENT) return ReplaceOutcome::changed;
    if (!cannot_swap(code)) return failed(std::move(moved.error()));
    // No rename flags on this file system: the one-step replacement it has.
    auto renamed = files.rename_at(r.folder, r.staged_name, r.folder, r.name, platform::Replace::allow);
    if (!renamed) return failed(std::move(renamed.error()));
    return ReplaceOutcome::replaced;
  }
  if (!r.is_expected(r.folder, aside)) {
    auto restored = files.rename_at(r.folder, aside, r.folder, r.name, platform::Replace::refuse);
    if (restored) return ReplaceOutcome::changed;
    return keep_other_version(r, aside);
  }
  auto placed = files.rename_at(r.folder, r.staged_name, r.folder, r.name, platform::Replace::refuse);
  if (placed) {
    // What was moved aside is the content the recovery copy holds.
    (void)files.unlink_at(r.folder, aside, platform::Unlink::file);
    return ReplaceOutcome::replaced;
  }
  // A version that took the empty name meanwhile (EEXIST) stays there.
  const bool taken = placed.error().code == EEXIST;
  auto restored = files.rename_at(r.folder, aside, r.folder, r.name, platform::Replace::refuse);
  if (!restored) {
    if (!taken) return failed(std::move(placed.error()), aside);
    (void)files.unlink_at(r.folder, aside, platform::Unlink::file);
  }
  if (taken) return ReplaceOutcome::changed;
  return failed(std::move(placed.error()));
}

}  // namespace

std::string aside_name(const std::string& staged_name) {
  constexpr std::string_view kStaged = ".tmp";
  if (!staged_name.ends_with(kStaged)) return staged_name + ".old";
  return staged_name.substr(0, staged_name.size() - kStaged.size()) + ".old";
}

std::expected<ReplaceOutcome, ReplaceFailure> replace_checked(platform::Files& files, const CheckedReplace& r) {
  auto swapped = files.exchange_at(r.folder, r.staged_name, r.folder, r.name);
  if (!swapped) {
    const int code = swapped.error().code;
    // The worksheet (or the staged file) went away: nothing was swapped.
    if (code == ENOENT) return ReplaceOutcome::changed;
    if (cannot_swap(code)) return replace_by_moving_aside(files, r);
    return failed(std::move(swapped.error()));
  }
  auto placed = files.fstat(r.staged_fd);
  if (r.is_expected(r.folder, r.staged_name)) return ReplaceOutcome::replaced;

  auto leaving = files.fstat(r.staged_fd);
  auto back = files.exchange_at(r.folder, r.staged_name, r.folder, r.name);
  if (!back) return keep_other_version(r, r.staged_name);
  // A third version took the name between the two swaps, or was written
  // into the staged file while it stood at the name: the swap back put it
  // under the staged name.
  if (!still_as_written(files, r, placed, leaving)) return keep_other_version(r, r.staged_name);
  return ReplaceOutcome::changed;
}

}  // namespace orlix::files
