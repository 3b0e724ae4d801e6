// Runs the minisign public-key reader on hostile bytes. What it accepts
// must be exactly one canonical key line, with only white space around it:
// encoding the key again gives that line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/base64.hpp"
#include "core/base/white_space.hpp"
#include "core/update/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto key = orlix::update::read_public_key(text);
  if (!key) return 0;
  const std::string raw = "Ed" + std::string(key->key_id.begin(), key->key_id.end()) +
                          std::string(key->key.begin(), key->key.end());
  if (orlix::base::base64_encode(raw) != orlix::base::trim_white_space(text)) {
    std::fprintf(stderr, "public key fuzzer: an accepted key is not its canonical line\n");
    std::abort();
  }
  return 0;
}
