#pragma once
// SHA-256 through OpenSSL's EVP interface, streaming or in one call, and
// lower-case hexadecimal for digests (64 digits for a SHA-256).
// Guarantees: finish() returns the digest of everything given to update()
// since construction or the previous finish(), and leaves the object ready
// for a new message. Running out of memory inside OpenSSL aborts: there is
// no sensible way to go on without a digest.
// A Sha256 belongs to one thread at a time; the free functions are pure.
//
// Usage:
//   Sha256 running;
//   running.update(chunk1); running.update(chunk2);
//   std::string revision = to_hex(running.finish());
//   bool same = to_hex(sha256(content)) == revision;

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orlix::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  Sha256Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

Sha256Digest sha256(std::string_view bytes);

// Two lower-case hexadecimal digits per byte, in order.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace orlix::base
