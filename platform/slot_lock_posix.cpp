/*
 * Claims a named slot by taking an exclusive flock on a file of that name, creating the file when
 * needed. try_take never waits for a holder: it gives a held lock, an empty optional when another
 * open file description has the lock, or an error for anything else.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/slot_lock.hpp"

namespace orlix::platform {

OsResult<std::optional<SlotLock>> SlotLock::try_take(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return fail_os(EINVAL, "not a slot name: " + name);
  }
  UniqueFd fd;
  do {
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_CLOEXEC keeps a started program from
    // holding the lock through an inherited descriptor.
    fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  } while (!fd && errno == EINTR);
  if (!fd) return fail_os(errno, "cannot open the slot " + path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail_os(errno, "cannot open the slot " + path);
  if (!S_ISREG(info.st_mode)) return fail_os(EINVAL, "the slot " + path + " is not a regular file");
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == EWOULDBLOCK) return std::optional<SlotLock>();
    return fail_os(errno, "cannot lock the slot " + path);
  }
  return std::optional<SlotLock>(SlotLock(std::move(fd)));
}

void SlotLock::release() {
  // A second release does nothing. The slot file itself stays in the folder.
  if (!fd_) return;
  ::flock(fd_.get(), LOCK_UN);
  fd_.reset();
}

}  // namespace orlix::platform
