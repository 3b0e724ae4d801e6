#include "core/base/fresh_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace orlix::base {
namespace {

void populate(std::uintptr_t first, std::uintptr_t last) {
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

}  // namespace

void prepare_fresh_memory(void* data, std::size_t size) {
  if (size < 2 * kLargePageBytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t large = kLargePageBytes;
  const std::uintptr_t first_large = (start + large - 1) & ~(large - 1);
  const std::uintptr_t last_large = (start + size) & ~(large - 1);
  // Refusals (EINVAL without transparent huge pages or without populate)
  // leave the pages to be faulted in as they are written.
  ::madvise(reinterpret_cast<void*>(first_large), last_large - first_large, MADV_HUGEPAGE);
  populate(start & ~(page - 1), first_large);
  populate(last_large, (start + size + page - 1) & ~(page - 1));
}

}  // namespace orlix::base
