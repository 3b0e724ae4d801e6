// Runs the minisign signature reader on hostile bytes, and the checks on
// what it accepts. Whatever reads must read again from its canonical
// four-line form, and checking it against a fixed key must give an answer
// (never a crash); a signature nobody made with that key never verifies.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/base64.hpp"
#include "core/update/minisign.hpp"

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "signature fuzzer: %s\n", what);
    std::abort();
  }
}

constexpr std::string_view kKeyLine = "RWSWmGP5vMEBqAWIOL1aysGmXuOyBgqci+B690Iw40aJiOWo29w/J1Xu";

std::string bytes_of(const auto& array) { return std::string(array.begin(), array.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto signature = orlix::update::read_signature(text);
  if (!signature) return 0;
  const std::string canonical =
      "untrusted comment: x\n" +
      orlix::base::base64_encode("ED" + bytes_of(signature->key_id) + bytes_of(signature->file_signature)) +
      "\ntrusted comment: " + signature->trusted_comment + "\n" +
      orlix::base::base64_encode(bytes_of(signature->global_signature)) + "\n";
  const auto back = orlix::update::read_signature(canonical);
  require(back.has_value() && *back == *signature, "an accepted signature does not read back the same");

  // A real key whose secret half was thrown away (not the seed files'
  // key), given the signature's id so the checks go as far as Ed25519.
  static const auto fixed = orlix::update::read_public_key(kKeyLine);
  require(fixed.has_value(), "the fixed key does not read");
  orlix::update::PublicKey key = *fixed;
  key.key_id = signature->key_id;
  require(!orlix::update::check_signature_envelope(key, *signature, signature->trusted_comment).has_value(),
          "a made-up global signature verified");
  require(!orlix::update::verify_file_digest(key, *signature, orlix::update::Digest{}).has_value(),
          "a made-up file signature verified");
  return 0;
}
