#pragma once
// The application's package information and its semantic version
// (Semantic Versioning 2.0.0).
//
// Usage:
//   ORLIX_TRY(auto v, fw::SemVer::parse("1.2.3-rc.1+build.5"));
//   v.major;                                  // 1
//   fw::compare_precedence(v, other) < 0;     // precedence ignores the build
//
// Plain values; any thread. SemVer::parse fails with a sentence naming the text.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace orlix::fw {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release{};  // dot-separated identifiers
  std::vector<std::string> build{};        // dot-separated identifiers

  static base::Result<SemVer> parse(std::string_view text);
  std::string to_string() const;

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Precedence as Semantic Versioning defines it; the build part is ignored.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

struct PackageInfo {
  std::string name{};
  SemVer version{};
  std::string authors{};
  std::string description{};
  std::string package_name{};

  friend bool operator==(const PackageInfo&, const PackageInfo&) = default;
};

}  // namespace orlix::fw
