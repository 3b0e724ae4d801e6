#pragma once
// What the files layer's tests compare and write: the errno of a platform
// call (0 when it succeeded) and the bytes of a text.
//
// Usage:
//   EXPECT_EQ(orlix::testing::code_of(files.open_file(fd, "a")), ENOENT);
//   files.write_all(fd, orlix::testing::bytes("abc"));

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/os_error.hpp"

namespace orlix::testing {

template <class T>
int code_of(const platform::OsResult<T>& r) {
  return r ? 0 : r.error().code;
}

inline std::span<const std::byte> bytes(std::string_view s) { return std::as_bytes(std::span(s)); }

}  // namespace orlix::testing
