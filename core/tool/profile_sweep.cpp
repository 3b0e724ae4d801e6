/*
 * Removes viewers' profile folders whose owning process has ended, and keeps a folder whenever a
 * step cannot establish that. The sweep holds one descriptor on the base and reaches the entries
 * by name relative to it, so the checks and the removal work in the same base folder. A candidate
 * goes from the name test to the folder check, then to reading and parsing its pid, and last to
 * the caller's test for a gone owner.
 */
#include "core/tool/profile_sweep.hpp"

#include <cerrno>
#include <climits>

#include "core/tool/tool_profile.hpp"
#include "platform/process_handle.hpp"
#include "platform/remove_tree.hpp"

namespace orlix::tool {
namespace {

constexpr std::string_view kOwnerFile = "owner.pid";

// The owner's id, when the folder holds a well-formed "owner.pid".
std::optional<std::uint32_t> read_owner(platform::Files& files, int base, const std::string& name) {
  auto folder = files.open_at(base, name, {.directory = true, .no_follow = true, .path_only = true});
  if (!folder) return std::nullopt;
  const auto info = files.stat_at(folder->get(), std::string(kOwnerFile), platform::Follow::no_links);
  if (!info || info->type != platform::FileType::regular || info->size > kOwnerPidMaxBytes) return std::nullopt;
  // Not blocking: a FIFO swapped in between must not hold the launch up.
  auto file = files.open_at(folder->get(), std::string(kOwnerFile), {.no_follow = true, .non_blocking = true});
  if (!file) return std::nullopt;
  // One byte more than the limit: a file of 10 bytes leaves the last place empty, while an 11th
  // byte shows that it grew.
  std::string text(kOwnerPidMaxBytes + 1, '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    auto n = files.read(file->get(), std::as_writable_bytes(std::span(text.data() + used, text.size() - used)));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    used += *n;
  }
  if (used > kOwnerPidMaxBytes) return std::nullopt;  // it grew since it was measured
  text.resize(used);
  return parse_owner_pid(text);
}

bool is_removable(platform::Files& files, int base, const std::string& name, std::uint32_t uid,
                  const OwnerGone& owner_gone) {
  const auto entry = files.stat_at(base, name, platform::Follow::no_links);
  // The pid file is read only once the entry is known to be a real folder of this user.
  if (!entry || entry->type != platform::FileType::directory || entry->owner != uid) return false;
  const std::optional<std::uint32_t> owner = read_owner(files, base, name);
  return owner && owner_gone(*owner);
}

}  // namespace

std::optional<std::uint32_t> parse_owner_pid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the value is at most 4294967295 before the next multiplication
    // and 64 bits cannot overflow. 4294967296 is refused at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool tool_owner_gone(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  auto process = platform::ProcessHandle::open(static_cast<int>(pid));
  // Only ESRCH counts as gone; after another error the owner is taken to be running.
  if (!process) return process.error().code == ESRCH;
  const auto ended = process->has_exited();
  return ended && *ended;
}

SweepReport sweep_tool_profiles(platform::Files& files, const std::string& base, std::uint32_t uid,
                                const OwnerGone& owner_gone) {
  SweepReport report;
  auto folder = files.open_no_links(platform::kCurrentFolder, base, {.directory = true});
  if (!folder) return report;
  auto entries = files.read_dir_at(folder->get(), ".", kSweepEntryBudget);
  if (!entries) return report;
  report.entries = entries->size();
  for (const platform::DirEntry& entry : *entries) {
    if (!is_tool_profile_name(entry.name)) continue;
    if (report.candidates == kSweepCandidateBudget) break;
    // Counted before the check, so folders that stay use up the budget too.
    ++report.candidates;
    if (!is_removable(files, folder->get(), entry.name, uid, owner_gone)) continue;
    if (platform::remove_folder_tree_at(files, folder->get(), entry.name)) report.removed.push_back(entry.name);
  }
  return report;
}

}  // namespace orlix::tool
