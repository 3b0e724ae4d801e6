/*
 * Fills a span by calling getrandom until nothing is left, cutting off the part already written
 * after each call; an empty span succeeds without a call.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/random.hpp"

namespace orlix::platform {

OsResult<void> fill_random(std::span<std::byte> out) {
  while (!out.empty()) {
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno, "cannot read random bytes");
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace orlix::platform
