#pragma once
// FolderSwapper: a hostile neighbour for tests. A thread swaps a folder and
// a symbolic link with one atomic exchange (renameat2 RENAME_EXCHANGE), and
// back, as fast as it can, so the folder's name is at every moment either
// the folder or the link. The constructor returns once the first exchange
// was tried; stop() ends the thread, puts the folder back under its own
// name and says how many exchanges happened (0 when the file system
// refuses them, which the test should then report).
// Thread: construct, stop and destroy on one thread.
//
// Usage:
//   ::symlink(other_folder, "work/swap");
//   FolderSwapper neighbour("work/mid", "work/swap");
//   for (...) open("work/mid/sheet.orlix") ...;
//   EXPECT_GT(neighbour.stop(), 0);

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <string>
#include <thread>

namespace orlix::testing {

class FolderSwapper {
 public:
  FolderSwapper(std::string folder, std::string link) : folder_(std::move(folder)), link_(std::move(link)) {
    std::promise<void> tried;
    std::future<void> first = tried.get_future();
    thread_ = std::thread([this, tried = std::move(tried)]() mutable {
      const bool works = exchange();
      if (works) ++swaps_;
      tried.set_value();
      while (works && !stop_.load()) {
        if (exchange()) ++swaps_;
      }
    });
    first.wait();
  }
  ~FolderSwapper() { stop(); }
  FolderSwapper(const FolderSwapper&) = delete;
  FolderSwapper& operator=(const FolderSwapper&) = delete;

  int stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      struct stat st {};
      if (::lstat(folder_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) exchange();
    }
    return swaps_;
  }

 private:
  bool exchange() {
    return ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0;
  }

  std::string folder_;
  std::string link_;
  std::atomic<bool> stop_{false};
  int swaps_ = 0;
  std::thread thread_;
};

}  // namespace orlix::testing
