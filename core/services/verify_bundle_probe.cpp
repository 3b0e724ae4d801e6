// Verifies the bundle at argv[1] for the target argv[2] and prints "ok" or
// the verification's sentence: for tests that must verify from inside
// another mount namespace (mount points in a bundle).
#include <cstdio>

#include "core/services/bundle_verification.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const auto verified = orlix::services::verify_bundle(orlix::platform::system_files(), argv[1], argv[2]);
  std::printf("%s\n", verified ? "ok" : verified.error().message.c_str());
  return 0;
}
