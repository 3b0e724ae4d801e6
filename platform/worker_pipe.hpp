#pragma once
// Writing to a child's input pipe without ever waiting past a deadline: a
// child that stops reading fills the pipe (64 KiB here), and a plain write
// would then wait for as long as the child chooses.
//   - set_non_blocking: the descriptor's writes return instead of waiting.
//   - write_until writes every byte, waiting for room only until the
//     deadline; ETIMEDOUT then, EPIPE when the reader has gone (SIGPIPE must
//     be ignored, see process.hpp). Bytes already written stay written.
// Thread: one writer per descriptor.
//
// Usage:
//   set_non_blocking(in.get());
//   auto ok = write_until(in.get(), line, std::chrono::steady_clock::now() + std::chrono::seconds(3));

#include <chrono>
#include <string_view>

#include "platform/os_error.hpp"

namespace orlix::platform {

bool set_non_blocking(int fd);

OsResult<void> write_until(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

}  // namespace orlix::platform
