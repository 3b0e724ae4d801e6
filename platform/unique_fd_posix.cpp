/*
 * Replaces the held descriptor, closing the old one after the swap.
 */
#include "platform/unique_fd.hpp"

#include <unistd.h>

namespace orlix::platform {

void UniqueFd::reset(int fd) {
  const int old = std::exchange(fd_, fd);
  // Resetting to the descriptor already held must not close it.
  if (old >= 0 && old != fd) ::close(old);
}

}  // namespace orlix::platform
