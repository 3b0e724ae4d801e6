/*
 * Computes SHA-256 by keeping an OpenSSL context behind a private pointer. The constructor starts
 * a message, update() feeds it, and finish() reads the digest and starts the next one.
 */
#include "core/base/sha256.hpp"

#include <openssl/evp.h>

#include "core/base/error.hpp"

namespace orlix::base {

struct Sha256::Context {
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};

  void start() {
    ORLIX_ASSERT(ctx != nullptr);
    // The OpenSSL call sits inside ORLIX_ASSERT, so the macro must evaluate its argument in every
    // build.
    ORLIX_ASSERT(EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1);
  }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { context_->start(); }
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  ORLIX_ASSERT(context_ != nullptr);  // used after being moved from
  // An empty view may hold a null pointer; it adds nothing to the digest.
  if (bytes.empty()) return;
  ORLIX_ASSERT(EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size()) == 1);
}

Sha256Digest Sha256::finish() {
  ORLIX_ASSERT(context_ != nullptr);
  Sha256Digest digest{};
  unsigned int length = 0;
  ORLIX_ASSERT(EVP_DigestFinal_ex(context_->ctx.get(), digest.data(), &length) == 1);
  ORLIX_ASSERT(length == digest.size());
  // A finalised context takes no more data until it is initialised again.
  context_->start();
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // High half first: 0xA0 gives index 10, 'a', then index 0, '0'.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace orlix::base
