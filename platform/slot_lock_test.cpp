/*
 * Exercises slot locks on real files in a temporary folder. It covers exclusion between two takes
 * in one process, release, a child that outlives the lock, and paths that must be refused. One
 * process is enough to test contention because flock belongs to the open file description, not to
 * the process.
 */
#include "platform/slot_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::platform {
namespace {

TEST(SlotLock, OneHolderAtATimeAndReleaseFreesIt) {
  testing::TempFolder folder;
  auto first = SlotLock::try_take(folder.path(), "slot.0");
  ASSERT_TRUE(first && *first);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "slot.0").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A second open file description is refused, as another process would be.
  auto second = SlotLock::try_take(folder.path(), "slot.0");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  auto other = SlotLock::try_take(folder.path(), "slot.1");
  ASSERT_TRUE(other && *other);

  (*first)->release();
  auto again = SlotLock::try_take(folder.path(), "slot.0");
  ASSERT_TRUE(again && *again);
}

TEST(SlotLock, AProgramStartedByTheHolderDoesNotInheritIt) {
  testing::TempFolder folder;
  std::optional<SlotLock> held = *SlotLock::try_take(folder.path(), "slot.0");
  ASSERT_TRUE(held);
  // An inherited descriptor would refer to the same open file description, so closing the parent's
  // copy alone would leave the slot locked while the child sleeps.
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_SLEEP, .stdout_mode = Stdio::pipe});
  ASSERT_TRUE(child);
  held.reset();
  // Free although the child still runs.
  auto again = SlotLock::try_take(folder.path(), "slot.0");
  ASSERT_TRUE(again && *again);
  ASSERT_TRUE(child->kill());
  ASSERT_TRUE(child->wait());
}

TEST(SlotLock, RefusesLinksAndOtherFiles) {
  testing::TempFolder folder;
  // The target does not exist, so an open that followed the link with O_CREAT would create it.
  std::filesystem::create_symlink(folder / "target", folder / "linked");
  EXPECT_EQ(SlotLock::try_take(folder.path(), "linked").error().code, ELOOP);
  EXPECT_FALSE(std::filesystem::exists(folder / "target"));
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading and writing succeeds on Linux, so this refusal comes from the file
  // type check after the open.
  EXPECT_EQ(SlotLock::try_take(folder.path(), "fifo").error().code, EINVAL);
  EXPECT_EQ(SlotLock::try_take(folder.path(), "a/b").error().code, EINVAL);
}

}  // namespace
}  // namespace orlix::platform
