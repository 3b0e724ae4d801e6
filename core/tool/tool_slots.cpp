/*
 * Forms a user's slot names from SID text and claims the first slot whose lock is free. The
 * functions that put a SID into a name or an SDDL string test it with is_valid_sid_text, so after
 * the prefix only digits and single dashes get in. The file name is cut from the mutex name, which
 * keeps the two in step, and claim_tool_slot locks the file of that name.
 */
#include "core/tool/tool_slots.hpp"

namespace orlix::tool {
namespace {

constexpr std::string_view kSidPrefix = "S-1-";
constexpr std::string_view kMutexNamespace = "Global\\";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_valid_sid_text(std::string_view sid) {
  if (sid.size() < 4 || sid.size() > 184 || !sid.starts_with(kSidPrefix)) return false;
  const std::string_view rest = sid.substr(kSidPrefix.size());
  if (rest.empty()) return false;
  // True while the last character read was a digit. "5--18" fails at its second dash, and "5-"
  // leaves it false at the end.
  bool in_run = false;
  for (const char c : rest) {
    if (is_digit(c)) {
      in_run = true;
    } else if (c == '-' && in_run) {
      in_run = false;
    } else {
      return false;
    }
  }
  return in_run;
}

std::string tool_user_sid(std::uint32_t uid) { return "S-1-22-1-" + std::to_string(uid); }

std::optional<std::string> tool_slot_mutex_name(std::string_view sid, int slot) {
  if (!is_valid_sid_text(sid) || slot < 0 || slot >= kToolSlots) return std::nullopt;
  return std::string(kMutexNamespace) + "Orlix.ToolViewers.v1." + std::string(sid) + "." + std::to_string(slot);
}

std::optional<std::string> tool_slot_sddl(std::string_view sid) {
  if (!is_valid_sid_text(sid)) return std::nullopt;
  return "D:P(A;;GA;;;SY)(A;;GA;;;" + std::string(sid) + ")";
}

std::optional<std::string> tool_slot_file_name(std::string_view sid, int slot) {
  std::optional<std::string> name = tool_slot_mutex_name(sid, slot);
  if (!name) return std::nullopt;
  return name->substr(kMutexNamespace.size());
}

base::Result<ToolSlotGuard> claim_tool_slot(const std::string& folder, std::string_view sid) {
  for (int slot = 0; slot < kToolSlots; ++slot) {
    const std::optional<std::string> name = tool_slot_file_name(sid, slot);
    // The loop keeps the slot in range, so only a bad SID ends here, before a lock is tried.
    if (!name) return base::fail(std::string(kToolSlotInvalid));
    ORLIX_TRY(std::optional<platform::SlotLock> lock, platform::SlotLock::try_take(folder, *name));
    if (lock) return ToolSlotGuard(std::move(*lock), slot);
  }
  return base::fail(std::string(kFourToolsOpen));
}

}  // namespace orlix::tool
