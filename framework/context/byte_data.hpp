#pragma once
// Bytes that either refer to constant data of the program (no copy, the data
// must outlive every copy of the value) or are owned. Equality compares the
// bytes, not where they live.
//
// Usage:
//   static constexpr std::uint8_t kLogo[] = {...};
//   auto a = ByteData::view(kLogo);                 // no copy
//   auto b = ByteData::owned(read_file_bytes());    // owns its vector
//   a.bytes().size();
//
// Immutable value; any thread.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace orlix::fw {

class ByteData {
 public:
  ByteData() = default;
  static ByteData view(std::span<const std::uint8_t> constant) { return ByteData(constant); }
  static ByteData view(std::string_view constant) {
    return ByteData(std::span(reinterpret_cast<const std::uint8_t*>(constant.data()), constant.size()));
  }
  static ByteData owned(std::vector<std::uint8_t> bytes) { return ByteData(std::move(bytes)); }

  std::span<const std::uint8_t> bytes() const {
    if (const auto* v = std::get_if<std::vector<std::uint8_t>>(&data_)) return *v;
    return std::get<std::span<const std::uint8_t>>(data_);
  }
  std::string_view as_text() const {
    auto b = bytes();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  std::size_t size() const { return bytes().size(); }
  bool is_owned() const { return std::holds_alternative<std::vector<std::uint8_t>>(data_); }

  friend bool operator==(const ByteData& a, const ByteData& b) {
    auto x = a.bytes();
    auto y = b.bytes();
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
  }

 private:
  explicit ByteData(std::span<const std::uint8_t> s) : data_(s) {}
  explicit ByteData(std::vector<std::uint8_t> v) : data_(std::move(v)) {}
  std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> data_;
};

}  // namespace orlix::fw
