#pragma once
// A minisign signer for tests: Ed25519 keys made with libcrypto, and
// signature files in minisign's format, so tables can sign whatever bytes
// they need (and spoil them) without the minisign program.
//   - public_key_line(): the Base64 key line ("Ed", key id, key).
//   - sign(bytes, comment): the .minisig text in the prehashed "ED" form
//     (the Ed25519 signature of the BLAKE2b-512 digest), with the trusted
//     comment and the global signature over signature and comment.
//   - sign_legacy(): minisign's older "Ed" form, which signs the bytes.
// Aborts when libcrypto fails: a test without its key cannot run.
// Thread: one owner.
//
// Usage:
//   MinisignSigner signer;
//   std::string sig = signer.sign(installer_bytes, "orlix-desktop 0.3.0 linux x86_64");
//   updater_settings["pubkey"] = signer.public_key_line();

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orlix::testing {

class MinisignSigner {
 public:
  // A new key with a random key id.
  MinisignSigner();
  ~MinisignSigner();
  MinisignSigner(const MinisignSigner&) = delete;
  MinisignSigner& operator=(const MinisignSigner&) = delete;

  std::string public_key_line() const;
  std::string sign(std::string_view bytes, std::string_view trusted_comment) const;
  std::string sign_legacy(std::string_view bytes, std::string_view trusted_comment) const;
  // The signature file for an already computed BLAKE2b-512 digest.
  std::string sign_digest(std::string_view digest, std::string_view trusted_comment) const;

  static std::string blake2b512(std::string_view bytes);

 private:
  std::string signature_file(std::string_view algorithm, std::string_view signed_bytes,
                             std::string_view trusted_comment) const;
  std::string ed25519_sign(std::string_view message) const;

  struct Key;
  std::unique_ptr<Key> key_;
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace orlix::testing
