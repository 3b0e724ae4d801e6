#pragma once
// The four per-user viewer slots: at most four viewers of one user run at
// a time. A slot is named after the user's SID text and its number; on
// Linux the user's SID is "S-1-22-1-<uid>" and a slot is an exclusive lock
// on the file named like the slot's mutex without "Global\"
// (platform/slot_lock.hpp), in the single-instance lock's private folder
// (platform/instance_folder.hpp): a viewer that dies frees its slot.
//
//   is_valid_sid_text: 4 to 184 bytes, "S-1-", then runs of ASCII digits
//     separated by single dashes (none empty).
//   tool_slot_mutex_name(sid, i): "Global\Orlix.ToolViewers.v1.<sid>.<i>"
//     for a valid SID and i in 0..3, else nothing.
//   tool_slot_sddl(sid): "D:P(A;;GA;;;SY)(A;;GA;;;<sid>)" for a valid SID.
//
// claim_tool_slot tries slots 0 to 3 in order and keeps the first free one;
// all four busy: "Four Orlix tools are already open. Close one tool and
// open this file again."; a lock that cannot be opened: its error.
// ToolSlotGuard releases the slot when dropped (release_tool_slot).
// Thread: any.
//
// Usage:
//   const std::string sid = tool_user_sid(::getuid());
//   ORLIX_TRY(std::string folder, platform::prepare_instance_folder(env, app_id, ::getuid()));
//   ORLIX_TRY(ToolSlotGuard slot, claim_tool_slot(folder, sid));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "platform/slot_lock.hpp"

namespace orlix::tool {

inline constexpr std::string_view kFourToolsOpen =
    "Four Orlix tools are already open. Close one tool and open this file again.";
inline constexpr std::string_view kToolSlotInvalid = "The Linux tool slot is invalid.";
inline constexpr int kToolSlots = 4;

bool is_valid_sid_text(std::string_view sid);
std::string tool_user_sid(std::uint32_t uid);
std::optional<std::string> tool_slot_mutex_name(std::string_view sid, int slot);
std::optional<std::string> tool_slot_sddl(std::string_view sid);
std::optional<std::string> tool_slot_file_name(std::string_view sid, int slot);

class ToolSlotGuard {
 public:
  ToolSlotGuard(platform::SlotLock lock, int slot) : lock_(std::move(lock)), slot_(slot) {}
  ToolSlotGuard(ToolSlotGuard&&) noexcept = default;
  ToolSlotGuard& operator=(ToolSlotGuard&&) noexcept = default;

  int slot() const { return slot_; }
  void release_tool_slot() { lock_.release(); }

 private:
  platform::SlotLock lock_;
  int slot_;
};

base::Result<ToolSlotGuard> claim_tool_slot(const std::string& folder, std::string_view sid);

}  // namespace orlix::tool
