#pragma once
// The sweep of profile folders left behind by viewers that died, or whose
// launcher ended first: run by the launcher before each launch, bounded so
// that a crowded folder cannot stall it. In doubt a folder always stays;
// only its own viewer's process id in "owner.pid", of a process that is
// gone, lets it go.
//
// sweep_tool_profiles(files, base, uid, owner_gone):
//   1. Lists the profile base (a folder that cannot be listed is not swept)
//      through one descriptor opened with no link on its path; at most
//      kSweepEntryBudget entries are read.
//   2. A candidate is an entry named like a profile folder
//      (is_tool_profile_name: lowercase hexadecimal only). The sweep stops
//      after kSweepCandidateBudget candidates.
//   3. A candidate, read without following links, must be a real folder
//      that belongs to `uid`; its "owner.pid", read without following links,
//      a regular file of at most kOwnerPidMaxBytes bytes that
//      parse_owner_pid accepts; and owner_gone(pid) must say the process is
//      gone. Otherwise it stays.
//   4. It is then removed with everything in it, relative to the base's
//      descriptor and without following links; a failure is ignored.
// owner_gone is tool_owner_gone in the program: pidfd_open finds no such
// process, or the process it holds has ended.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(std::string base, prepare_tool_profile_base(root));
//   (void)sweep_tool_profiles(*root.files, base, root.uid, tool_owner_gone);

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

namespace orlix::tool {

inline constexpr std::size_t kSweepEntryBudget = 4'096;
inline constexpr std::size_t kSweepCandidateBudget = 128;
inline constexpr std::uint64_t kOwnerPidMaxBytes = 10;

using OwnerGone = std::function<bool(std::uint32_t pid)>;

struct SweepReport {
  std::size_t entries = 0;     // directory entries read
  std::size_t candidates = 0;  // profile folders examined
  std::vector<std::string> removed;
};

// An optional "+", then one or more ASCII digits, as an unsigned 32-bit
// number; nothing else (no spaces, no line end).
std::optional<std::uint32_t> parse_owner_pid(std::string_view text);

bool tool_owner_gone(std::uint32_t pid);

SweepReport sweep_tool_profiles(platform::Files& files, const std::string& base, std::uint32_t uid,
                                const OwnerGone& owner_gone);

}  // namespace orlix::tool
