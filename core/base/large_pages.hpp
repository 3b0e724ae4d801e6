#pragma once
// advise_large_pages: asks the kernel to back the untouched memory of a
// large fresh buffer with 2 MiB pages. The first touch of each 4 KiB page
// is a fault, and on a virtual machine a fault can cost more than filling
// the page; a 33 MiB Base64 text then spends most of its time faulting.
// With the advice one fault maps 2 MiB. Only the whole 2 MiB-aligned
// stretches inside [data, data + size) are advised, so no page is shared
// with another allocation; buffers under 4 MiB are left alone. Advice the
// system does not take (huge pages off, an old kernel) changes nothing.
// Call it before the buffer is first written; on memory already in use it
// is harmless but gains nothing.
// Pure advice; any thread.
//
// Usage:
//   text.resize_and_overwrite(n, [&](char* p, std::size_t) {
//     advise_large_pages(p, n);
//     fill(p, n);
//     return n;
//   });

#include <cstddef>

namespace orlix::base {

inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

void advise_large_pages(void* data, std::size_t size);

}  // namespace orlix::base
