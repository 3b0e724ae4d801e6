#pragma once
// Minisign public keys and signatures, checked with libcrypto's Ed25519.
//
// Public key: the Base64 key line of a minisign .pub file (surrounding
// white space allowed): "Ed", an 8-byte key id, the 32-byte Ed25519 key.
//
// Signature: the text of a .minisig file, four lines (LF or CRLF, the last
// line break optional):
//   untrusted comment: <anything>
//   Base64 of "ED", the key id, and the Ed25519 signature of the file's
//     BLAKE2b-512 digest
//   trusted comment: <text>
//   Base64 of the Ed25519 signature of (the file signature, then the text)
// Only the prehashed "ED" form is taken; minisign's legacy "Ed" form signs
// the whole file and is refused. Base64 is read strictly (canonical only).
//
// A signature is good for a file when the key ids match, the global
// signature verifies (the trusted comment is genuine), the trusted comment
// is exactly the one the caller expects, and the file signature verifies
// over the digest. The first three can be checked before the file is
// fetched (check_signature_envelope), the last once its digest is known
// (verify_file_digest).
// Errors are lower-case phrases. Pure functions; a Blake2b512 belongs to one
// thread at a time.
//
// Usage:
//   ORLIX_TRY(PublicKey key, read_public_key(settings_pubkey));
//   ORLIX_TRY(Signature sig, read_signature(minisig_text));
//   ORLIX_TRY_VOID(check_signature_envelope(key, sig, "orlix-desktop 0.3.0 linux x86_64"));
//   Blake2b512 hash; hash.update(chunk); ...
//   ORLIX_TRY_VOID(verify_file_digest(key, sig, hash.finish()));

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::update {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kEd25519KeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
inline constexpr std::size_t kBlake2b512Bytes = 64;

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;
using Digest = std::array<std::uint8_t, kBlake2b512Bytes>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, kEd25519KeyBytes> key{};
  friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

struct Signature {
  KeyId key_id{};
  std::array<std::uint8_t, kEd25519SignatureBytes> file_signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, kEd25519SignatureBytes> global_signature{};
  friend bool operator==(const Signature&, const Signature&) = default;
};

base::Result<PublicKey> read_public_key(std::string_view text);
base::Result<Signature> read_signature(std::string_view text);

base::Result<void> check_signature_envelope(const PublicKey& key, const Signature& signature,
                                            std::string_view expected_trusted_comment);
base::Result<void> verify_file_digest(const PublicKey& key, const Signature& signature, const Digest& digest);

// BLAKE2b-512 of a stream, fed in pieces as they arrive.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void update(std::span<const std::byte> bytes);
  void update(std::string_view bytes) { update(std::as_bytes(std::span(bytes))); }
  // The digest of everything fed; the object is spent afterwards.
  Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace orlix::update
