/*
 * Checks the path rules at two levels. Tables of literal arguments drive the purely lexical
 * functions and the classifier, while a temporary folder filled with real links, folders, pipes
 * and sockets drives resolve_local_path through the system calls. Results are mostly compared by
 * error code, and by message where one code covers several failures. Failures the disk won't
 * produce on request come from a wrapper around the real file calls that fails chosen operations.
 */
#include "core/files/path_safety.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files/file_identity.hpp"
#include "core/files/files_test_support.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::files {
namespace {

using test::write_file;

// Folds success and failure into one word, so a table row can hold either; "ok" therefore must not
// be an error code.
std::string code_of(const FileResult<std::string>& r) { return r ? "ok" : r.error().code; }

TEST(PathSafety, LexicalRules) {
  struct Case {
    // Owns its bytes: one row carries a NUL inside the name, and the longest row is built from a
    // temporary that a view would outlive.
    std::string argument;
    std::string_view want;  // "ok" or the code
    // Left empty, only the code is compared, so a row that expects "ok" without a path does not
    // check the normal form.
    std::string_view resolved = "";
  };
  // Three folders deep on purpose: three ".." land exactly on the root and pass, the fourth would
  // climb above it and is refused.
  const std::string cwd = "/home/me/work";
  // Near misses sit beside the refusals. The stem ends at the first dot, so "Aux.tar.orlix" is
  // refused, while COM0, COM10 and CONSOLE pass because the whole stem has to match a reserved
  // name.
  const Case cases[] = {
      {"notes.orlix", "ok", "/home/me/work/notes.orlix"},
      {"./a/../notes.orlix", "ok", "/home/me/work/notes.orlix"},
      {"/tmp//x/./y.orlix", "ok", "/tmp/x/y.orlix"},
      {"../../../notes.orlix", "ok", "/notes.orlix"},
      {"../../../../notes.orlix", "unsafe_path"},
      {"/..", "unsafe_path"},
      {"//server/share/a.orlix", "unsafe_path"},
      {"\\\\server\\share\\a.orlix", "unsafe_path"},
      {"//", "unsafe_path"},
      {std::string("a\0b.orlix", 9), "unsafe_path"},
      {"C:notes.orlix", "unsafe_path"},
      {"C:/dir/notes.orlix", "unsafe_path"},  // the name "C:" has no place here
      {"notes.orlix:stream", "unsafe_path"},
      {"dir/a:b.orlix", "unsafe_path"},
      {"CON", "unsafe_path"},
      {"con.orlix", "unsafe_path"},
      {"Aux.tar.orlix", "unsafe_path"},
      {"conout$.orlix", "unsafe_path"},
      {"CLOCK$", "unsafe_path"},
      {"com1.orlix", "unsafe_path"},
      {"LPT9", "unsafe_path"},
      {"dir/nul/notes.orlix", "unsafe_path"},
      {"COM\u00B9.orlix", "unsafe_path"},
      {"lpt\u00B3", "unsafe_path"},
      {"COM0.orlix", "ok"},
      {"CONSOLE.orlix", "ok"},
      {"COM10.orlix", "ok"},
      {"LPT.orlix", "ok"},
      {"notes .orlix", "ok"},
      {"notes.orlix.", "unsafe_path"},
      {"notes.orlix ", "unsafe_path"},
      {"no\ttes.orlix", "unsafe_path"},
      {"no\u0085tes.orlix", "unsafe_path"},
      {"what?.orlix", "unsafe_path"},
      {"a<b.orlix", "unsafe_path"},
      {"a|b.orlix", "unsafe_path"},
      {"a\"b.orlix", "unsafe_path"},
      {"a*b.orlix", "unsafe_path"},
      {"a\x7f.orlix", "unsafe_path"},
      {"dir\\notes.orlix", "unsafe_path"},
      {"caf\xc3\xa9.orlix", "ok", "/home/me/work/caf\xc3\xa9.orlix"},
      {"bad\xff.orlix", "ok", "/home/me/work/bad\xff.orlix"},  // kept byte for byte
      {std::string(kMaxPathArgumentBytes, 'a'), "ok"},
  };
  for (const Case& c : cases) {
    auto got = normalize_local_path(c.argument, cwd);
    EXPECT_EQ(code_of(got), c.want) << c.argument;
    if (got && !c.resolved.empty()) {
      EXPECT_EQ(*got, c.resolved) << c.argument;
    }
  }
  // One byte over the limit changes the code to invalid_path. The limit counts the argument alone:
  // the 32768-byte row above passes although joining it to the 13-byte folder and a slash gives
  // 32782.
  EXPECT_EQ(code_of(normalize_local_path(std::string(kMaxPathArgumentBytes + 1, 'a'), cwd)), "invalid_path");
  EXPECT_EQ(code_of(normalize_local_path("notes.orlix", "relative/cwd")), "unsafe_path");
  EXPECT_EQ(code_of(normalize_local_path("notes.orlix", "")), "unsafe_path");
  // Joining to the root must not give "//a.orlix". value_or turns a refusal into a plain mismatch
  // instead of a read of a missing value.
  EXPECT_EQ(normalize_local_path("a.orlix", "/").value_or(""), "/a.orlix");
  // The working folder's own names obey the rules too.
  EXPECT_EQ(code_of(normalize_local_path("a.orlix", "/home/aux")), "unsafe_path");
  auto refused = normalize_local_path("con", cwd);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kUnsafePathMessage);
}

class PathOnDisk : public ::testing::Test {
 protected:
  testing::TempFolder dir;
  platform::Files& files = platform::system_files();

  // Uses the temporary folder as the working folder, so tests can name files relative to it.
  std::string resolve_code(const std::string& argument) {
    return code_of(resolve_local_path(files, argument, dir.path()));
  }
};

TEST_F(PathOnDisk, RefusesLinksFoldersAndSpecialFiles) {
  write_file(dir / "real.orlix", "x");
  ::mkdir((dir / "sub").c_str(), 0700);
  write_file(dir / "sub/inner.orlix", "y");
  ::symlink((dir / "real.orlix").c_str(), (dir / "link.orlix").c_str());
  ::symlink((dir / "sub").c_str(), (dir / "linked").c_str());
  ::mkdir((dir / "folder.orlix").c_str(), 0700);
  // Asserted because without the pipe its row below would report io for a missing file, not
  // invalid_type.
  ASSERT_EQ(::mkfifo((dir / "pipe.orlix").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = dir / "sock.orlix";
  // Strictly less, so at least one zero byte of the cleared address remains after the copy to end
  // the path.
  ASSERT_LT(sock_path.size(), sizeof(address.sun_path));
  std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
  // Binding is what creates the socket's name in the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  EXPECT_EQ(resolve_code("real.orlix"), "ok");
  EXPECT_EQ(resolve_code("sub/inner.orlix"), "ok");
  // The target is an acceptable regular file, so only the link itself can cause the refusal.
  EXPECT_EQ(resolve_code("link.orlix"), "unsafe_path");
  EXPECT_EQ(resolve_code("linked/inner.orlix"), "unsafe_path");
  EXPECT_EQ(resolve_code("folder.orlix"), "invalid_type");
  EXPECT_EQ(resolve_code("pipe.orlix"), "invalid_type");
  EXPECT_EQ(resolve_code("sock.orlix"), "invalid_type");
  EXPECT_EQ(resolve_code("missing.orlix"), "io");
  EXPECT_EQ(resolve_local_path(files, "missing.orlix", dir.path()).error().message, kCannotInspectOnPath);
  // The working folder reached through a link is refused as well.
  EXPECT_EQ(code_of(resolve_local_path(files, "inner.orlix", dir / "linked")), "unsafe_path");
  // The root has no last component to name a file; it is reached as a folder and fails on its
  // type.
  EXPECT_EQ(code_of(resolve_local_path(files, "/", "/")), "invalid_type");
  ::close(sock);
}

TEST_F(PathOnDisk, DeviceNamedLikeAWorksheetIsRefusedWithoutReading) {
  // Making a device node usually needs privileges, so an ordinary run skips here.
  if (::mknod((dir / "dev.orlix").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  EXPECT_EQ(resolve_code("dev.orlix"), "invalid_type");
  // The opener is asked directly, without resolve_local_path before it, so it has to detect the
  // device itself.
  auto opened = open_shared_read(files, dir / "dev.orlix");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().not_regular);
}

TEST_F(PathOnDisk, PseudoFileSystemsAreUnsafe) {
  // /proc/version is a regular file on procfs.
  EXPECT_EQ(code_of(resolve_local_path(files, "/proc/version", "/")), "unsafe_path");
  EXPECT_EQ(code_of(resolve_local_path(files, "/sys/kernel/uevent_seqnum", "/")), "unsafe_path");
}

TEST_F(PathOnDisk, SharesFoundByTheFileSystemOfTheFileReached) {
  // The file must really exist, or the link and type checks would fail before the statfs call is
  // reached.
  write_file(dir / "remote.orlix", "x");
  platform::FaultInjectingFiles faked(files);
  // An injected statfs failure on the share test is a resolve failure.
  faked.fail(platform::FileOp::statfs, platform::any_path(), EIO);
  auto failed = resolve_local_path(faked, "remote.orlix", dir.path());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, kCannotResolve);
  // The file system is asked of the file reached, never of a path looked
  // up again (which a link swapped in since could send elsewhere).
  EXPECT_EQ(faked.calls(platform::FileOp::realpath), 0);
  // The last call logged must name the file itself, not its folder.
  EXPECT_EQ(faked.log().back().path, dir / "remote.orlix");
  faked.clear_rules();
  // With the statfs rule cleared, only this open fails, and the message moves from the resolve
  // failure to the inspect one.
  faked.fail(platform::FileOp::open, platform::path_is(dir / "remote.orlix"), EACCES);
  EXPECT_EQ(resolve_local_path(faked, "remote.orlix", dir.path()).error().message, kCannotInspectOnPath);

  struct Case {
    // Unsigned and wide: 0xFF534D42 held in a signed 32-bit value would turn negative and no
    // longer match once widened.
    std::uint64_t magic;
    FileSystemKind kind;
  };
  // Whole values decide, not ranges: 0x01021997 is network while 0x01021994, three lower, is
  // local.
  const Case cases[] = {
      {0x6969, FileSystemKind::network},      {0xFF534D42, FileSystemKind::network},
      {0xFE534D42, FileSystemKind::network},  {0x517B, FileSystemKind::network},
      {0x65735546, FileSystemKind::network},  {0x01021997, FileSystemKind::network},
      {0x9FA0, FileSystemKind::pseudo},       {0x62656572, FileSystemKind::pseudo},
      {0x1CD1, FileSystemKind::pseudo},       {0x64626720, FileSystemKind::pseudo},
      {0xEF53, FileSystemKind::local},        {0x01021994, FileSystemKind::local},
      {0x9123683E, FileSystemKind::local},    {0x58465342, FileSystemKind::local},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_file_system(c.magic), c.kind) << std::hex << c.magic;
}

TEST(PathParts, ParentAndFinalComponent) {
  EXPECT_EQ(parent_folder("/a/b/c.orlix"), "/a/b");
  // A file in the root yields "/" and not an empty string, which stage_save and commit_staged_save
  // refuse as a folder path.
  EXPECT_EQ(parent_folder("/c.orlix"), "/");
  EXPECT_EQ(final_component("/a/b/c.orlix"), "c.orlix");
}

}  // namespace
}  // namespace orlix::files
