/*
 * Decodes minisign keys and signature files into fixed-size arrays and checks them with libcrypto.
 * The readers settle every length and algorithm tag before copying, so the checks work on complete
 * values. A caller checks the envelope first, streams the file through Blake2b512, then passes the
 * digest to verify_file_digest. Both checks end in the same Ed25519 helper and differ in what
 * bytes were signed.
 */
#include "core/update/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/base/base64.hpp"
#include "core/base/white_space.hpp"

namespace orlix::update {
namespace {

// Equal to the legacy signature tag, but this one marks a key. Keys carry "Ed" even when their
// signatures use the prehashed "ED", so the two constants are kept apart.
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Reads exactly N bytes whatever the length of the view, so callers must have checked the length
// beforehand.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

// Splits on LF, dropping one CR before each LF; a final line break ends the
// last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text and must not outlive it. For example, "a\r\nb\n" gives
  // "a" and "b", and empty text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    // With no LF left, lf is npos and substr takes the whole rest.
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// False covers both a signature that does not match and a failure inside libcrypto; callers cannot
// tell them apart.
bool ed25519_verify(const PublicKey& key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // Ed25519 hashes internally: no digest is named here.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Ed25519 takes the message in a single call, which is why the whole message is passed at once.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace

base::Result<PublicKey> read_public_key(std::string_view text) {
  const auto bytes = base::base64_decode(base::trim_white_space(text));
  if (!bytes) return base::fail("the update key is not Base64");
  // The sizes add up to 2 + 8 + 32 = 42 bytes, which is 56 Base64 characters. Empty text decodes
  // to zero bytes and is refused here.
  if (bytes->size() != kKeyAlgorithm.size() + kKeyIdBytes + kEd25519KeyBytes) {
    return base::fail("the update key is not a minisign public key");
  }
  if (std::string_view(*bytes).substr(0, 2) != kKeyAlgorithm) {
    return base::fail("the update key is not an Ed25519 minisign key");
  }
  PublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, kKeyIdBytes));
  copy_into(key.key, std::string_view(*bytes).substr(2 + kKeyIdBytes));
  return key;
}

base::Result<Signature> read_signature(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  // An exact count, so text after the fourth line is refused rather than ignored.
  if (lines.size() != 4) return base::fail("the installer's signature is not a minisign signature file");
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return base::fail("the installer's signature does not begin with an untrusted comment");
  }
  const auto signature_bytes = base::base64_decode(lines[1]);
  if (!signature_bytes) return base::fail("the installer's signature is not Base64");
  const std::string_view sig(*signature_bytes);
  // The expected size is 2 + 8 + 64 = 74 bytes. It must hold before the substr and copy_into calls
  // below.
  if (sig.size() != 2 + kKeyIdBytes + kEd25519SignatureBytes) {
    return base::fail("the installer's signature has the wrong length");
  }
  // Tested apart from unknown tags so that a legacy signature gets its own message.
  if (sig.substr(0, 2) == kLegacyAlgorithm) {
    return base::fail("the installer's signature uses minisign's legacy form, which is not accepted");
  }
  if (sig.substr(0, 2) != kPrehashedAlgorithm) return base::fail("the installer's signature names an unknown algorithm");
  if (!lines[2].starts_with(kTrustedPrefix)) return base::fail("the installer's signature has no trusted comment");
  const auto global_bytes = base::base64_decode(lines[3]);
  if (!global_bytes) return base::fail("the installer's global signature is not Base64");
  if (global_bytes->size() != kEd25519SignatureBytes) {
    return base::fail("the installer's global signature has the wrong length");
  }
  Signature out;
  copy_into(out.key_id, sig.substr(2, kKeyIdBytes));
  copy_into(out.file_signature, sig.substr(2 + kKeyIdBytes));
  // The prefix is dropped because the global signature covers only the text after it.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(out.global_signature, *global_bytes);
  return out;
}

base::Result<void> check_signature_envelope(const PublicKey& key, const Signature& signature,
                                            std::string_view expected_trusted_comment) {
  // The id only picks the right message for a foreign key; the proof is the verification that
  // follows.
  if (signature.key_id != key.key_id) return base::fail("the installer was signed with another key");
  // The global signature covers the file signature and the comment, so an
  // edited comment or a comment moved to another file fails here.
  std::vector<std::uint8_t> signed_part(signature.file_signature.begin(), signature.file_signature.end());
  signed_part.insert(signed_part.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(key, signature.global_signature, signed_part)) {
    return base::fail("the installer's trusted comment does not verify");
  }
  // Compared after verification, so this error means the comment is genuine but names something
  // else.
  if (signature.trusted_comment != expected_trusted_comment) {
    return base::fail("the installer's signature is for another release");
  }
  return {};
}

base::Result<void> verify_file_digest(const PublicKey& key, const Signature& signature, const Digest& digest) {
  // Repeated from the envelope check, so this function also gives the right error when called
  // alone.
  if (signature.key_id != key.key_id) return base::fail("the installer was signed with another key");
  // The signed message is the 64-byte digest itself, not the file's content.
  if (!ed25519_verify(key, signature.file_signature, digest)) {
    return base::fail("the installer's signature does not verify");
  }
  return {};
}

// Defined here so that the header needs no libcrypto types.
struct Blake2b512::Context {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx{EVP_MD_CTX_new()};
};

Blake2b512::Blake2b512() : context_(std::make_unique<Context>()) {
  ORLIX_ASSERT(context_->ctx != nullptr);
  ORLIX_ASSERT(EVP_DigestInit_ex(context_->ctx.get(), EVP_blake2b512(), nullptr) == 1);
}

// Defaulted here because unique_ptr needs the complete Context to delete it, and the header only
// declares it.
Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::span<const std::byte> bytes) {
  ORLIX_ASSERT(EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size()) == 1);
}

Digest Blake2b512::finish() {
  Digest digest{};
  unsigned int size = 0;
  ORLIX_ASSERT(EVP_DigestFinal_ex(context_->ctx.get(), digest.data(), &size) == 1);
  ORLIX_ASSERT(size == digest.size());
  return digest;
}

}  // namespace orlix::update
