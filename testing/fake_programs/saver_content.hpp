#pragma once
// What fake_saver writes in its save number n, so a test can tell whether a
// file holds one of its versions whole: "version <n>\n" and then one filler
// letter up to `size` bytes (at least the first line).
//
// Usage:
//   EXPECT_EQ(bytes, saver_content(saver_version(bytes), bytes.size()));

#include <cstddef>
#include <cstdlib>
#include <string>

namespace orlix::testing {

inline std::string saver_content(unsigned long n, std::size_t size) {
  std::string out = "version " + std::to_string(n) + "\n";
  if (out.size() < size) out.append(size - out.size(), static_cast<char>('a' + n % 26));
  return out;
}

// The n a text claims to be; 0 when it claims none.
inline unsigned long saver_version(const std::string& bytes) {
  if (!bytes.starts_with("version ")) return 0;
  return std::strtoul(bytes.c_str() + 8, nullptr, 10);
}

}  // namespace orlix::testing
