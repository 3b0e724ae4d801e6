/*
 * Decides from a few header bytes whether a file is a program for the given target. The file form
 * opens the path once and hands the head, plus a callback for later bytes, to the pure rule, which
 * picks the Windows or the Linux check by a word in the target. Only the Windows check uses the
 * callback, because its header lies at an offset named in the head.
 */
#include "core/services/runtime_executable.hpp"

#include <array>
#include <cstddef>

#include "core/files/file_identity.hpp"
#include "core/services/runtime_target.hpp"

namespace orlix::services {
namespace {

constexpr std::uint32_t kMinPeOffset = 64;
constexpr std::uint32_t kMaxPeOffset = 0x100000;
constexpr std::size_t kPeSignatureBytes = 6;

// The cast to unsigned char stops sign extension: the bytes 0x64 0x86 give 0x8664, while a signed
// 0x86 would fill the upper bits with ones.
std::uint32_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

base::Result<void> check_windows(std::string_view head, const ReadAt& read_at, std::string_view target) {
  if (head.substr(0, 2) != "MZ") return base::fail(std::string(kPlaceholderExecutable));
  // Bytes 60 to 63 are the last four of the head, which check_runtime_header has found to be 64
  // bytes long.
  const std::uint32_t offset = le32(head, 60);
  if (offset < kMinPeOffset || offset > kMaxPeOffset) return base::fail(std::string(kInvalidWindowsExecutable));
  const std::optional<std::string> signature = read_at(offset);
  if (!signature || signature->size() != kPeSignatureBytes) {
    return base::fail(std::string(kInvalidWindowsExecutable));
  }
  std::uint32_t machine = 0;
  if (target.starts_with("x86_64-")) {
    machine = 0x8664;
  } else if (target.starts_with("aarch64-")) {
    machine = 0xAA64;
  } else {
    return base::fail(std::string(kUnsupportedArchitecture));
  }
  // The length 4 is given because a view made from the bare literal would end at its first null
  // and hold only "PE".
  if (signature->substr(0, 4) != std::string_view("PE\0\0", 4) || le16(*signature, 4) != machine) {
    return base::fail(std::string(kArchitectureMismatch));
  }
  return {};
}

base::Result<void> check_linux(std::string_view head, std::string_view target) {
  std::uint32_t machine = 0;
  if (target.starts_with("x86_64-")) {
    machine = 62;
  } else if (target.starts_with("aarch64-")) {
    machine = 183;
  } else {
    return base::fail(std::string(kUnsupportedArchitecture));
  }
  constexpr unsigned char kElf64 = 2;
  constexpr unsigned char kLittleEndian = 1;
  // The literal is split because "\x7FELF" would read the E as another hex digit. Byte order is
  // checked before le16 reads the machine.
  if (head.substr(0, 4) != "\x7F" "ELF" || static_cast<unsigned char>(head[4]) != kElf64 ||
      static_cast<unsigned char>(head[5]) != kLittleEndian || le16(head, 18) != machine) {
    return base::fail(std::string(kArchitectureMismatch));
  }
  return {};
}

}  // namespace

// The length is checked first because both checks index fixed places in the head without looking
// again.
base::Result<void> check_runtime_header(std::string_view head, const ReadAt& read_at, std::string_view target) {
  if (head.size() < kExecutableHeadBytes) return base::fail(std::string(kPlaceholderExecutable));
  if (contains(target, "windows")) return check_windows(head, read_at, target);
  if (contains(target, "linux")) return check_linux(head, target);
  return base::fail(std::string(kUnsupportedPlatform));
}

base::Result<void> check_runtime_executable(platform::Files& files, const std::string& path,
                                            std::string_view target) {
  auto opened = files::open_shared_read(files, path);
  if (!opened) return base::fail(std::string(kExecutableMissing));
  const int fd = opened->fd.get();

  // Bytes from `offset` until `want` are in or the file ends; a failed read
  // gives what came before it, which the rule then finds too short.
  auto read_from = [&](std::uint64_t offset, std::size_t want) {
    std::string out;
    std::array<std::byte, kExecutableHeadBytes> buffer;
    while (out.size() < want) {
      // The buffer holds 64 bytes, so `want` must not exceed that; the two callers ask for 64 and
      // 6. A short read continues where it stopped.
      auto n = files.pread(fd, std::span(buffer).first(want - out.size()), offset + out.size());
      if (!n || *n == 0) break;
      out.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    return out;
  };

  const std::string head = read_from(0, kExecutableHeadBytes);
  const ReadAt read_at = [&](std::uint32_t offset) -> std::optional<std::string> {
    std::string bytes = read_from(offset, kPeSignatureBytes);
    if (bytes.size() != kPeSignatureBytes) return std::nullopt;
    return bytes;
  };
  return check_runtime_header(head, read_at, target);
}

}  // namespace orlix::services
