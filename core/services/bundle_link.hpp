#pragma once
// What bundle verification counts as a link: a symbolic link, or the root
// of another mounted file system (a bind mount or a btrfs subvolume), either
// of which would lead the bundle out of its own tree.
// Pure; any thread.
//
// Usage:
//   if (is_bundle_link(*stat)) return fail(kLinkedResource);

#include "platform/files.hpp"

namespace orlix::services {

inline bool is_bundle_link(const platform::FileStat& stat) {
  return stat.type == platform::FileType::symlink || stat.mount_root;
}

}  // namespace orlix::services
