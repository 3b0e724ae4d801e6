#include "core/base/large_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace orlix::base {

void advise_large_pages(void* data, std::size_t size) {
  if (size < 2 * kLargePageBytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kLargePageBytes - 1) & ~std::uintptr_t{kLargePageBytes - 1};
  const std::uintptr_t last = (start + size) & ~std::uintptr_t{kLargePageBytes - 1};
  if (last <= first) return;
  // A refusal (EINVAL without transparent huge pages) leaves small pages.
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace orlix::base
