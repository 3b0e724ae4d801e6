#pragma once
// prepare_fresh_memory: readies a large buffer the process has not touched
// yet for being written whole. The first touch of each 4 KiB page is a
// fault, and on a virtual machine a fault can cost more than filling the
// page: a 33 MiB Base64 text then spends most of its time faulting. So
//   - the whole 2 MiB-aligned stretches inside [data, data + size) are
//     advised onto 2 MiB pages (one fault maps 2 MiB; no such page is
//     shared with another allocation);
//   - the 4 KiB pages at either end, which cannot be large, are faulted in
//     by one call instead of one trap each (their content is unchanged).
// Buffers under 4 MiB are left alone. Where the system takes neither (huge
// pages off, a kernel before 5.14) nothing changes. Call it before the
// buffer is first written; on memory already in use it is harmless but
// gains nothing.
// Any thread.
//
// Usage:
//   text.resize_and_overwrite(n, [&](char* p, std::size_t) {
//     prepare_fresh_memory(p, n);
//     fill(p, n);
//     return n;
//   });

#include <cstddef>

namespace orlix::base {

inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

void prepare_fresh_memory(void* data, std::size_t size);

}  // namespace orlix::base
