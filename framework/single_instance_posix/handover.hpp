#pragma once
// The message a later start of the program sends to the running one: its
// arguments (program name first) and its working folder, as raw bytes.
//
// Wire form, all counts little-endian u32:
//   total length of what follows | folder length | folder bytes |
//   argument count | (argument length | argument bytes) * count
// The reader refuses anything over kMaxHandoverBytes or kMaxHandoverArguments,
// a count that runs past the end, and bytes left over: the sender is another
// process, so nothing in the message is trusted.
//
// Usage:
//   std::string wire = encode_handover({.arguments = {"prog", "a.orlix"}, .working_folder = "/home/u"});
//   ORLIX_TRY(Handover back, decode_handover(std::string_view(wire).substr(4)));
//
// Plain functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace orlix::fw::single_instance_posix {

inline constexpr std::size_t kMaxHandoverBytes = 1024 * 1024;
inline constexpr std::size_t kMaxHandoverArguments = 4096;
inline constexpr std::size_t kHandoverHeaderBytes = 4;

struct Handover {
  std::vector<std::string> arguments{};
  std::string working_folder{};
  friend bool operator==(const Handover&, const Handover&) = default;
};

// The whole message, header included. Fails when it would exceed the limits
// the reader enforces.
base::Result<std::string> encode_handover(const Handover& handover);

// The length the header announces; fails over kMaxHandoverBytes.
base::Result<std::size_t> decode_handover_length(std::string_view header);

// The body (what follows the header), exactly as long as the header said.
base::Result<Handover> decode_handover(std::string_view body);

}  // namespace orlix::fw::single_instance_posix
