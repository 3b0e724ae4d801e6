/*
 * Makes minisign-format key lines and signature files with OpenSSL's Ed25519 and BLAKE2b. The
 * constructor creates the key pair and a random key id once, and the const methods only read them.
 * The three signing methods all go through signature_file() and differ in the two-letter algorithm
 * tag and in which bytes reach ed25519_sign(). A libcrypto failure ends in die(), so no caller
 * sees a partial result.
 */
#include "testing/minisign_signer.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "core/base/base64.hpp"

namespace orlix::testing {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "minisign signer: %s failed\n", what);
  std::abort();
}

}  // namespace

// EVP_PKEY_free does nothing on null, which is the state before the constructor fills the pointer
// in.
struct MinisignSigner::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

MinisignSigner::MinisignSigner() : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key_->pkey == nullptr) die("EVP_PKEY_Q_keygen");
  if (RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size())) != 1) die("RAND_bytes");
}

// Defaulted here because unique_ptr needs the complete Key to delete it, and the header only
// declares it.
MinisignSigner::~MinisignSigner() = default;

std::string MinisignSigner::public_key_line() const {
  std::string raw(32, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t size = raw.size();
  if (EVP_PKEY_get_raw_public_key(key_->pkey, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 ||
      size != 32) {
    die("EVP_PKEY_get_raw_public_key");
  }
  const std::string id(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  // 2 + 8 + 32 = 42 bytes, which Base64 turns into 56 characters without padding.
  return base::base64_encode("Ed" + id + raw);
}

std::string MinisignSigner::blake2b512(std::string_view bytes) {
  std::string digest(64, '\0');
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                 EVP_blake2b512(), nullptr) != 1 ||
      size != 64) {
    die("EVP_Digest");
  }
  return digest;
}

std::string MinisignSigner::ed25519_sign(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  // Ed25519 hashes internally, so no digest is named and the message goes in whole with one call.
  if (ctx == nullptr || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      size != 64) {
    die("EVP_DigestSign");
  }
  EVP_MD_CTX_free(ctx);
  return signature;
}

std::string MinisignSigner::signature_file(std::string_view algorithm, std::string_view signed_bytes,
                                           std::string_view trusted_comment) const {
  const std::string id(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  const std::string signature = ed25519_sign(signed_bytes);
  // Covers the 64 raw signature bytes followed by the comment, so changing either one spoils it.
  const std::string global = ed25519_sign(signature + std::string(trusted_comment));
  // With a two-letter algorithm the first blob is 2 + 8 + 64 = 74 bytes. Neither signature covers
  // the untrusted comment line.
  return "untrusted comment: signature from the test signer\n" +
         base::base64_encode(std::string(algorithm) + id + signature) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + base::base64_encode(global) + "\n";
}

std::string MinisignSigner::sign(std::string_view bytes, std::string_view trusted_comment) const {
  return signature_file("ED", blake2b512(bytes), trusted_comment);
}

std::string MinisignSigner::sign_digest(std::string_view digest, std::string_view trusted_comment) const {
  // Expects the 64 raw bytes that blake2b512() returns, not hex text; they are signed as they
  // come.
  return signature_file("ED", digest, trusted_comment);
}

std::string MinisignSigner::sign_legacy(std::string_view bytes, std::string_view trusted_comment) const {
  return signature_file("Ed", bytes, trusted_comment);
}

}  // namespace orlix::testing
