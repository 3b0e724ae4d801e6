#pragma once
// Text forms of unsigned 128-bit numbers, which the standard library cannot
// print (std::to_string and std::format stop at 64 bits).
// Pure functions; any thread.
//
// Usage:
//   Uint128 ns = ...;
//   std::string name = to_hex_padded(ns) + ".bak";   // fixed width, sorts by time
//   std::string shown = to_decimal(ns);               // "0" for zero

#include <string>

namespace orlix::base {

// The same type as `unsigned __int128`; the alias keeps -Wpedantic quiet
// wherever it is named.
__extension__ using Uint128 = unsigned __int128;

// Shortest decimal form: no sign, no leading zeros ("0" for zero).
std::string to_decimal(Uint128 value);

// Shortest lower-case hexadecimal form, no prefix ("0" for zero).
std::string to_hex(Uint128 value);

// Exactly 32 lower-case hexadecimal digits, with leading zeros.
std::string to_hex_padded(Uint128 value);

}  // namespace orlix::base
