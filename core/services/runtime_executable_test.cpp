/*
 * Builds small ELF and PE images in memory and runs them through the header rule, then runs the
 * file form on real directory entries. The table needs no files, as `check` cuts the head and
 * answers read_at from the string. The file test adds what a string cannot show: entries that must
 * not be opened, and failing opens and reads, which the fault-injecting Files produces.
 */
#include "core/services/runtime_executable.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "core/services/runtime_target.hpp"
#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::services {
namespace {

// Writes the low byte first, the order le16 reads: 0x8664 is stored as 0x64, 0x86. It works on its
// own copy, so the result has to be used.
std::string put16(std::string bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
  return bytes;
}

std::string put32(std::string bytes, std::size_t at, std::uint32_t value) {
  bytes = put16(std::move(bytes), at, static_cast<std::uint16_t>(value & 0xFFFF));
  return put16(std::move(bytes), at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Only the fields the rule reads are filled; the rest stays zero. `size` must be at least 20 to
// hold the machine at 18, and 63 gives a head one byte too short.
std::string elf(unsigned char klass, unsigned char data, std::uint16_t machine, std::size_t size = 64) {
  std::string bytes(size, '\0');
  bytes.replace(0, 4, "\x7F" "ELF");
  bytes[4] = static_cast<char>(klass);
  bytes[5] = static_cast<char>(data);
  return put16(bytes, 18, machine);
}

// An "MZ" file whose PE header (at `offset`) names `machine`.
std::string pe(std::uint32_t offset, std::uint16_t machine, std::string_view signature = std::string_view("PE\0\0", 4)) {
  // The string reaches the end of the six header bytes but is never under 64: offset 64 gives 70
  // bytes, and offset 32 still gives 64, so that case is refused for its offset and not for its
  // length.
  std::string bytes(std::max<std::size_t>(64, offset + 6), '\0');
  bytes.replace(0, 2, "MZ");
  bytes = put32(bytes, 60, offset);
  if (offset + 6 <= bytes.size()) {
    bytes.replace(offset, 4, signature);
    bytes = put16(bytes, offset + 4, machine);
  }
  return bytes;
}

base::Result<void> check(const std::string& file, std::string_view target) {
  const std::string head = file.substr(0, kExecutableHeadBytes);
  const ReadAt read_at = [&](std::uint32_t offset) -> std::optional<std::string> {
    // The file cut to 68 bytes ends up here: 64 + 6 is 70, so the signature is there but the
    // machine is not.
    if (offset + 6 > file.size()) return std::nullopt;
    return file.substr(offset, 6);
  };
  return check_runtime_header(head, read_at, target);
}

TEST(RuntimeExecutableTest, HeaderRulesForBothFamilies) {
  constexpr std::string_view kLinux = "x86_64-unknown-linux-gnu";
  constexpr std::string_view kLinuxArm = "aarch64-unknown-linux-gnu";
  constexpr std::string_view kWindows = "x86_64-pc-windows-msvc";
  constexpr std::string_view kWindowsArm = "aarch64-pc-windows-msvc";
  const std::string ok;
  // The offsets sit on both sides of the limits: 64 and 0x100000 pass, 32 and 0x100001 do not. The
  // wrong family is answered differently on each side: a PE file on Linux is a mismatch, while an
  // ELF file on Windows lacks "MZ" and counts as a placeholder.
  const struct {
    const char* name;
    std::string file;
    std::string_view target;
    std::string_view want;  // empty: accepted
  } cases[] = {
      {"ELF x86-64", elf(2, 1, 62), kLinux, ok},
      {"ELF arm64", elf(2, 1, 183), kLinuxArm, ok},
      {"ELF arm64 on x86-64", elf(2, 1, 183), kLinux, kArchitectureMismatch},
      {"ELF32", elf(1, 1, 62), kLinux, kArchitectureMismatch},
      {"ELF big-endian", elf(2, 2, 62), kLinux, kArchitectureMismatch},
      {"PE on Linux", pe(64, 0x8664), kLinux, kArchitectureMismatch},
      {"ELF of 63 bytes", elf(2, 1, 62, 63), kLinux, kPlaceholderExecutable},
      {"10 bytes", std::string(10, 'x'), kLinux, kPlaceholderExecutable},
      {"other Linux processor", elf(2, 1, 62), "riscv64gc-unknown-linux-gnu", kUnsupportedArchitecture},
      {"PE x86-64", pe(64, 0x8664), kWindows, ok},
      {"PE at 1 MiB", pe(0x100000, 0x8664), kWindows, ok},
      {"PE arm64", pe(128, 0xAA64), kWindowsArm, ok},
      {"PE arm64 on x86-64", pe(128, 0xAA64), kWindows, kArchitectureMismatch},
      {"header offset 32", pe(32, 0x8664), kWindows, kInvalidWindowsExecutable},
      {"header offset past 1 MiB", pe(0x100001, 0x8664), kWindows, kInvalidWindowsExecutable},
      {"header cut short", pe(64, 0x8664).substr(0, 68), kWindows, kInvalidWindowsExecutable},
      {"bad signature", pe(64, 0x8664, std::string_view("PX\0\0", 4)), kWindows, kArchitectureMismatch},
      {"no MZ", std::string(64, 'x'), kWindows, kPlaceholderExecutable},
      {"ELF on Windows", elf(2, 1, 62), kWindows, kPlaceholderExecutable},
      {"Windows other processor", pe(64, 0x14C), "i686-pc-windows-msvc", kUnsupportedArchitecture},
      {"neither platform", elf(2, 1, 62), "x86_64-apple-darwin", kUnsupportedPlatform},
  };
  for (const auto& c : cases) {
    const auto result = check(c.file, c.target);
    if (c.want.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << (result ? "" : result.error().message);
    } else {
      // ASSERT ends the test here, since error() may not be read from a result that holds a value.
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().message, c.want) << c.name;
    }
  }
}

TEST(RuntimeExecutableTest, TheFileIsOpenedWithoutWaitingAndReadThroughFiles) {
  orlix::testing::TempFolder dir;
  const std::string target(desktop_runtime_target().value());
  // Sixty-four bytes make a full head, so this file passes the length check and fails only on the
  // ELF magic. Its kArchitectureMismatch below shows that it was opened and read.
  std::ofstream(dir / "node") << std::string(64, 'x');
  ::mkfifo((dir / "fifo").c_str(), 0600);
  ::symlink((dir / "node").c_str(), (dir / "link").c_str());
  ::mkdir((dir / "folder").c_str(), 0700);
  platform::FaultInjectingFiles files(platform::system_files());
  EXPECT_EQ(check_runtime_executable(files, dir / "absent", target).error().message, kExecutableMissing);
  // The FIFO has no writer, so a plain blocking open for reading would hang the test here.
  EXPECT_EQ(check_runtime_executable(files, dir / "fifo", target).error().message, kExecutableMissing);
  // The link leads to a file that opens well by its own name, so the refusal comes from the link
  // itself.
  EXPECT_EQ(check_runtime_executable(files, dir / "link", target).error().message, kExecutableMissing);
  EXPECT_EQ(check_runtime_executable(files, dir / "folder", target).error().message, kExecutableMissing);
  EXPECT_EQ(check_runtime_executable(files, dir / "node", target).error().message, kArchitectureMismatch);
  // A failed first read leaves the head empty, which the rule takes for a file that is too short.
  files.fail(platform::FileOp::pread, dir / "node", EIO);
  EXPECT_EQ(check_runtime_executable(files, dir / "node", target).error().message, kPlaceholderExecutable);
  // Without this the pread rule would stay in force beside the open rule set next.
  files.clear_rules();
  files.fail(platform::FileOp::open, dir / "node", EACCES);
  EXPECT_EQ(check_runtime_executable(files, dir / "node", target).error().message, kExecutableMissing);
}

// The path follows the target text and not the machine the test runs on, so the Windows name can
// be checked here too. The machine's own target is compared only in x86-64 builds, where the
// answer is known.
TEST(RuntimeTargetTest, TargetsAndNodePaths) {
  EXPECT_EQ(runtime_target_for("x86_64", "linux"), "x86_64-unknown-linux-gnu");
  EXPECT_EQ(runtime_target_for("aarch64", "linux"), "aarch64-unknown-linux-gnu");
  EXPECT_EQ(runtime_target_for("riscv64", "linux").error().message, kUnsupportedArchitecture);
  EXPECT_EQ(runtime_target_for("x86_64", "windows"), "x86_64-pc-windows-msvc");
  EXPECT_EQ(runtime_node_path("x86_64-unknown-linux-gnu"), "node/node");
  EXPECT_EQ(runtime_node_path("x86_64-pc-windows-msvc"), "node/node.exe");
#if defined(__x86_64__)
  EXPECT_EQ(desktop_runtime_target(), "x86_64-unknown-linux-gnu");
#endif
}

}  // namespace
}  // namespace orlix::services
