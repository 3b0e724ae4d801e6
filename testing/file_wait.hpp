#pragma once
// Waits for something to appear in a folder, woken by inotify rather than by
// polling:
//   - wait_in_folder(folder, condition, timeout): true once `condition`
//     holds, checked at the start and after every change in the folder;
//     false when the timeout passes first.
//   - wait_for_file(folder, name, timeout): true once `name` exists there.
// A writer should create a file under another name and rename it into place,
// so that whoever is woken reads it whole.
// Thread: any.
//
// Usage:
//   ASSERT_TRUE(wait_for_file(dir.path(), "installer.ran", std::chrono::seconds(10)));
//   ASSERT_TRUE(wait_in_folder(dir.path(), [&] { return records(dir).size() == 2; }, std::chrono::seconds(10)));

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace orlix::testing {

inline bool wait_in_folder(const std::string& folder, const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout) {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return false;
  const bool watching =
      ::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) >= 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool found = false;
  // Checked after the watch is in place, so a change in between is seen.
  while (watching && !(found = condition())) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char events[4096];
    while (::read(fd, events, sizeof events) > 0) {
    }
  }
  ::close(fd);
  return found;
}

inline bool wait_for_file(const std::string& folder, const std::string& name, std::chrono::milliseconds timeout) {
  const std::string path = folder + "/" + name;
  return wait_in_folder(
      folder,
      [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
      },
      timeout);
}

}  // namespace orlix::testing
