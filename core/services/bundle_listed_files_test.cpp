// The listed files checked on several threads, with the order of events
// forced where it decides the outcome.
#include "core/services/bundle_listed_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/services/bundle_verification.hpp"
#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::services {
namespace {

using platform::FaultInjectingFiles;
using platform::FileOp;

// The first bad file's read waits until another thread has recorded a
// later bad file's failure: the earlier one must still replace it.
TEST(BundleListedFilesTest, ALaterFaultFoundFirstStillLosesToAnEarlierOne) {
  orlix::testing::TempFolder dir;
  const std::string content = "x";
  const std::string digest = base::to_hex(base::sha256(content));
  std::vector<FileHash> entries;
  std::vector<std::string> relative;
  for (int i = 0; i < 64; ++i) {
    const std::string name = "f" + std::to_string(i);
    std::ofstream(dir / name, std::ios::binary) << content;
    entries.push_back({.path = name, .sha256 = digest, .size = content.size()});
    relative.push_back(name);
  }
  constexpr std::size_t kFirst = 3;
  constexpr std::size_t kLater = 40;
  entries[kFirst].sha256 = std::string(64, '0');
  entries[kLater].size = 7;

  std::mutex mutex;
  std::condition_variable cv;
  bool later_recorded = false;
  FaultInjectingFiles files(platform::system_files());
  files.before(FileOp::read, platform::path_is(dir / entries[kFirst].path), [&](const std::string&) {
    // The bound only keeps a broken build from hanging here.
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return later_recorded; });
  });
  auto root_fd = files.open(dir.path(), {.directory = true, .no_follow = true, .path_only = true});
  ASSERT_TRUE(root_fd);

  const auto recorded = [&](std::size_t index) {
    if (index != kLater) return;
    std::lock_guard lock(mutex);
    later_recorded = true;
    cv.notify_all();
  };
  const auto failure = check_listed_files(
      files, root_fd->get(), entries, relative, 4, [] {}, recorded);
  {
    std::lock_guard lock(mutex);
    ASSERT_TRUE(later_recorded) << "the later fault was not recorded before the earlier one was found";
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->index, kFirst);
  EXPECT_EQ(failure->error.message, kHashMismatch);
}

}  // namespace
}  // namespace orlix::services
