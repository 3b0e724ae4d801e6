#pragma once
// UTS #46 ToASCII as browsers run it for URL hosts, through ICU: hyphen
// checks off, Bidi and joiner checks on, no STD3 rules, non-transitional
// processing, no DNS length limits.
//
// Usage:
//   auto ascii = idna_to_ascii("Bücher.example");   // "xn--bcher-kva.example"
//   if (!ascii) return ...;                        // the domain is not valid IDNA
//
// Any thread (the ICU object is created once and is read-only).
// Errors: an Error whose sentence says the domain is not a valid name.

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::url {

// domain: valid UTF-8. The result may still hold forbidden code points;
// the host parser checks those.
base::Result<std::string> idna_to_ascii(std::string_view domain);

}  // namespace orlix::url
