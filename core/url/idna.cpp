/*
 * Converts a domain name to its ASCII form with ICU's UTS #46 processing. A single converter is
 * opened on first use and shared by later calls. Each call tries a guessed buffer size and, if
 * that is too small, repeats once with the size ICU asked for.
 */
#include "core/url/idna.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <string>

namespace orlix::url {
namespace {

constexpr char kInvalidDomain[] = "The address has a host name that is not a valid domain name.";

// The URL grammar turns off the length limits and the hyphen checks, so
// ICU's reports of those are not failures here.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The local static makes the opening happen once even with concurrent first calls, and the
// instance is never closed. The non-transitional options keep a sharp s as its own letter instead
// of turning it into "ss".
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                      UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    // Without its data ICU cannot do anything useful; that is a broken install.
    if (U_FAILURE(status)) base::assertion_failed("uidna_openUTS46", __FILE__, __LINE__);
    return idna;
  }();
  return instance;
}

}  // namespace

base::Result<std::string> idna_to_ascii(std::string_view domain) {
  // ICU takes 32-bit signed lengths; a quarter of the maximum leaves room for the doubled buffer
  // below.
  if (domain.size() > INT32_MAX / 4) return base::fail(kInvalidDomain);
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length = uidna_nameToASCII_UTF8(
        uts46(), domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
        static_cast<std::int32_t>(out.size()), &info, &status);
    // On overflow ICU still returns the full length needed, so the second attempt has room.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return base::fail(kInvalidDomain);
    // Invalid names are reported in info.errors while status still signals success, so both need
    // testing.
    if ((info.errors & ~kIgnoredErrors) != 0) return base::fail(kInvalidDomain);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return base::fail(kInvalidDomain);
}

}  // namespace orlix::url
