#pragma once
// Which file systems count as local disks: the ones whose data lives on this
// machine (ext2/3/4, xfs, btrfs, tmpfs, ramfs, vfat, exfat, ntfs3, f2fs,
// overlay, zfs). Network file systems (NFS, SMB/CIFS, ...) and FUSE are not
// on the list: what lies there can change under us or lives elsewhere.
// The type is the magic number statfs reports (FileSystemStat::type).
// Pure function; any thread.
//
// Usage:
//   ORLIX_TRY(FileSystemStat fs, files.statfs(folder));
//   if (!is_local_file_system(fs.type)) return false;

#include <cstdint>

namespace orlix::platform {

bool is_local_file_system(std::uint64_t type);

}  // namespace orlix::platform
