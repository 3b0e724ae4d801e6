/*
 * Checks the SID rule against a table, the names formed from it, and the claiming of slots with
 * real lock files in a temporary folder. The claims all run in one process, so the test also
 * relies on a slot held by this process counting as busy for its next claim.
 */
#include "core/tool/tool_slots.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testing/temp_folder.hpp"

namespace orlix::tool {
namespace {

TEST(SidText, Table) {
  struct Case {
    std::string sid;
    bool valid;
  };
  // The last two rows sit on either side of the length limit: 4 prefix bytes plus 180 digits make
  // 184.
  const Case cases[] = {
      {"S-1-5-18", true},
      {"S-1-22-1-1000", true},
      {"S-1-0", true},
      {"S-1-", false},
      {"S-1-5-", false},
      {"S-1-5--18", false},
      {"S-1--5", false},
      {"S-1-5-1a", false},
      {"s-1-5-18", false},
      {"S-2-5-18", false},
      {"S-1-5 -18", false},
      {"S-1-" + std::string(180, '1'), true},   // 184 bytes
      {"S-1-" + std::string(181, '1'), false},  // 185
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_sid_text(c.sid), c.valid) << c.sid;
  EXPECT_EQ(tool_user_sid(1000), "S-1-22-1-1000");
  EXPECT_TRUE(is_valid_sid_text(tool_user_sid(0)));
}

TEST(SlotNames, AreFormedOnlyForAValidSidAndSlotsZeroToThree) {
  EXPECT_EQ(tool_slot_mutex_name("S-1-5-18", 0), "Global\\Orlix.ToolViewers.v1.S-1-5-18.0");
  EXPECT_EQ(tool_slot_mutex_name("S-1-5-18", 3), "Global\\Orlix.ToolViewers.v1.S-1-5-18.3");
  EXPECT_EQ(tool_slot_mutex_name("S-1-5-18", 4), std::nullopt);
  EXPECT_EQ(tool_slot_mutex_name("S-1-5-18", -1), std::nullopt);
  EXPECT_EQ(tool_slot_mutex_name("S-1-5-", 0), std::nullopt);
  EXPECT_EQ(tool_slot_file_name("S-1-22-1-7", 2), "Orlix.ToolViewers.v1.S-1-22-1-7.2");
  EXPECT_EQ(tool_slot_sddl("S-1-5-18"), "D:P(A;;GA;;;SY)(A;;GA;;;S-1-5-18)");
  EXPECT_EQ(tool_slot_sddl("S-1-5--18"), std::nullopt);
}

TEST(ClaimToolSlot, FourViewersThenTheFourToolsSentenceAndAFreedSlotIsTakenAgain) {
  orlix::testing::TempFolder folder;
  const std::string sid = tool_user_sid(1000);
  // Keeps the guards alive, since a guard dropped at the end of its turn would free its slot and
  // the next claim would get slot 0 again.
  std::vector<ToolSlotGuard> held;
  for (int i = 0; i < kToolSlots; ++i) {
    auto slot = claim_tool_slot(folder.path(), sid);
    ASSERT_TRUE(slot) << slot.error().message;
    EXPECT_EQ(slot->slot(), i);
    held.push_back(std::move(*slot));
  }
  auto fifth = claim_tool_slot(folder.path(), sid);
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().message, kFourToolsOpen);
  // A viewer in slot 1 ends: the next one takes slot 1.
  held[1].release_tool_slot();
  // Slots 0, 2 and 3 are still held, so the search from 0 passes one busy slot before it finds the
  // free one.
  auto again = claim_tool_slot(folder.path(), sid);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->slot(), 1);
  // All four slots are busy again here, yet the SID error comes back: the name is formed before a
  // lock is tried.
  EXPECT_EQ(claim_tool_slot(folder.path(), "S-1-").error().message, kToolSlotInvalid);
}

}  // namespace
}  // namespace orlix::tool
