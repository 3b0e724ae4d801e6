/*
 * Turns single writes, which may be short, into complete ones by moving past the bytes taken until
 * none are left or a call fails.
 */
#include "platform/files.hpp"

#include <cerrno>

namespace orlix::platform {

OsResult<void> Files::write_all(int fd, std::span<const std::byte> data) {
  while (!data.empty()) {
    ORLIX_TRY(const std::size_t written, write(fd, data));
    // A write that takes nothing would spin here for ever.
    if (written == 0) return fail_os(EIO, "cannot write: no progress");
    data = data.subspan(written);
  }
  return {};
}

OsResult<void> Files::pwrite_all(int fd, std::span<const std::byte> data, std::uint64_t offset) {
  while (!data.empty()) {
    ORLIX_TRY(const std::size_t written, pwrite(fd, data, offset));
    if (written == 0) return fail_os(EIO, "cannot write: no progress");
    // Five bytes at offset 3 with 2 taken leave three bytes to write at offset 5.
    data = data.subspan(written);
    offset += written;
  }
  return {};
}

}  // namespace orlix::platform
