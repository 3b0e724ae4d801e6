#include <linux/magic.h>

#include <array>
#include <cstdint>

#include "platform/local_file_systems.hpp"

namespace orlix::platform {
namespace {

// Not in this kernel's <linux/magic.h>.
constexpr std::uint64_t kNtfs3Magic = 0x7366746e;  // ntfs3 driver
constexpr std::uint64_t kNtfsMagic = 0x5346544e;   // the older in-kernel driver
constexpr std::uint64_t kZfsMagic = 0x2fc12fc1;

constexpr std::array<std::uint64_t, 12> kLocal = {
    EXT4_SUPER_MAGIC,  // ext2 and ext3 report the same number
    XFS_SUPER_MAGIC,   BTRFS_SUPER_MAGIC, TMPFS_MAGIC,  RAMFS_MAGIC,      MSDOS_SUPER_MAGIC,
    EXFAT_SUPER_MAGIC, kNtfs3Magic,       kNtfsMagic,   F2FS_SUPER_MAGIC, OVERLAYFS_SUPER_MAGIC,
    kZfsMagic,
};

}  // namespace

bool is_local_file_system(std::uint64_t type) {
  for (const std::uint64_t local : kLocal) {
    if (type == local) return true;
  }
  return false;
}

}  // namespace orlix::platform
