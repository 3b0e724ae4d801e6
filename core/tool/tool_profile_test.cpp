/*
 * Runs the profile folder functions against real folders in a throwaway temporary directory. Each
 * ToolProfileRoot gets its own TMPDIR through temp_is, so the user's real profile base is not
 * involved. The tests follow one folder from creation through verification to removal, then cover
 * links, foreign paths and bases with the wrong owner. Wrappers around the real file system supply
 * what a test cannot easily arrange, such as another file system type or a read error.
 */
#include "core/tool/tool_profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/fault_injecting_files.hpp"
#include "testing/forwarding_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::tool {
namespace {

namespace fs = std::filesystem;
using orlix::testing::FileSystemTypeFiles;
using orlix::testing::TempFolder;

// 32 lowercase hex digits, the form an instance id must have.
constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

platform::EnvironmentLookup temp_is(std::string folder) {
  // The lookup owns its copy of the folder, so it stays usable after the argument is gone.
  return [folder = std::move(folder)](std::string_view name) -> std::optional<std::string> {
    if (name == "TMPDIR") return folder;
    return std::nullopt;
  };
}

unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Drops the file type bits, leaving the permissions to compare with 0700.
  return st.st_mode & 07777;
}

TEST(LocalTempDir, OnlyARealLocalFolderNamedPlainlyPasses) {
  TempFolder root;
  fs::create_directories(root / "real/deep");
  fs::create_directory_symlink(root / "real", root / "linked");
  std::ofstream(root / "file") << "x";
  platform::Files& files = platform::system_files();

  struct Case {
    std::string path;
    bool local;
  };
  // The two accepted rows name the same folder; the row through "linked" reaches it too, but is
  // refused for the route it takes.
  const Case cases[] = {
      {root / "real/deep", true},
      {root / "real//deep/", true},   // empty components name nothing
      {root / "linked/deep", false},  // a link on the way
      {root / "linked", false},
      {root / "real/../real/deep", false},
      {root / "real/./deep", false},
      {root / "missing", false},
      {root / "file", false},
      {"real/deep", false},  // relative
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_local_temp_dir(files, c.path), c.local) << c.path;

  // The folder that passed above now fails, with only the reported file system type changed.
  FileSystemTypeFiles nfs(files, 0x6969);
  EXPECT_FALSE(is_local_temp_dir(nfs, root / "real/deep"));
  platform::FaultInjectingFiles faulty(files);
  // The fault hits the parent, not the folder asked about, so a failed read anywhere on the way
  // must refuse.
  faulty.fail(platform::FileOp::stat, root / "real", EIO);
  EXPECT_FALSE(is_local_temp_dir(faulty, root / "real/deep"));
}

TEST(ToolProfileDir, IsMadeOnceInThePrivateBaseVerifiedAndRemoved) {
  TempFolder temp;
  const ToolProfileRoot root{.files = &platform::system_files(), .env = temp_is(temp.path()), .uid = ::getuid()};
  // Spelled out here instead of taken from the code's constants, so a changed prefix makes the
  // test fail.
  const std::string base = temp / ("orlix-tools-" + std::to_string(::getuid()));
  EXPECT_EQ(tool_profile_base_path(root), base);

  auto made = create_tool_profile_dir(root, kId);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, base + "/orlix-tool-" + std::string(kId));
  EXPECT_EQ(mode_of(base), 0700u);
  EXPECT_EQ(mode_of(*made), 0700u);
  auto again = create_tool_profile_dir(root, kId);
  ASSERT_FALSE(again);
  // Error 17 is EEXIST on Linux: the second call must fail at mkdir and not hand back the first
  // folder.
  EXPECT_NE(again.error().message.find("(os error 17)"), std::string::npos) << again.error().message;

  auto verified = verify_tool_profile_dir(root, kId);
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(*verified, *made);

  // A file and nested folders, so that removal has to empty the tree before it can delete the
  // profile.
  std::ofstream(*made + "/owner.pid") << "42";
  fs::create_directories(*made + "/cache/deep");
  ASSERT_TRUE(remove_tool_profile_dir(root, *made));
  EXPECT_FALSE(fs::exists(*made));
  // The base stays, ready for other profiles of the same user.
  EXPECT_TRUE(fs::exists(base));
  EXPECT_FALSE(verify_tool_profile_dir(root, kId));  // gone: the system's text
}

TEST(ToolProfileDir, RefusesWhatItDidNotMake) {
  TempFolder temp;
  const ToolProfileRoot root{.files = &platform::system_files(), .env = temp_is(temp.path()), .uid = ::getuid()};
  // Makes the base alone, so that a link can be put where the profile would be.
  ASSERT_TRUE(prepare_tool_profile_base(root));
  const std::string base = tool_profile_base_path(root);

  // A link in the profile's place is no fresh folder.
  fs::create_directory(temp / "elsewhere");
  fs::create_directory_symlink(temp / "elsewhere", base + "/orlix-tool-" + std::string(kId));
  auto linked = verify_tool_profile_dir(root, kId);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message, kProfileNotFresh);
  // The path has the right form and place, so it passes the name check; the refusal comes from the
  // removal step meeting a link.
  EXPECT_FALSE(remove_tool_profile_dir(root, base + "/orlix-tool-" + std::string(kId)));
  EXPECT_TRUE(fs::exists(temp / "elsewhere"));

  // Only a profile folder directly in the base is ever removed.
  fs::create_directory(temp / "precious");
  EXPECT_FALSE(remove_tool_profile_dir(root, (temp / "precious")));
  // This resolves to the same folder as the line above but begins with the base's path, so a mere
  // prefix test would let it through.
  EXPECT_FALSE(remove_tool_profile_dir(root, base + "/../precious"));
  EXPECT_TRUE(fs::exists(temp / "precious"));

  // Uppercase hex digits are no valid id.
  EXPECT_FALSE(create_tool_profile_dir(root, "0123456789ABCDEF0123456789ABCDEF"));
}

TEST(ToolProfileDir, NeedsALocalTemporaryFolderAndABaseOfItsOwn) {
  TempFolder temp;
  fs::create_directory(temp / "real");
  fs::create_directory_symlink(temp / "real", temp / "linked");

  // The link leads to a real local folder, so the link itself is the sole reason for the refusal.
  const ToolProfileRoot below_link{.files = &platform::system_files(),
                                   .env = temp_is(temp / "linked"),
                                   .uid = ::getuid()};
  auto refused = create_tool_profile_dir(below_link, kId);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kProfileNeedsLocalTemp);
  // Nothing was created through the link before the refusal.
  EXPECT_TRUE(fs::is_empty(temp / "real"));

  FileSystemTypeFiles nfs(platform::system_files(), 0x6969);
  const ToolProfileRoot network{.files = &nfs, .env = temp_is(temp / "real"), .uid = ::getuid()};
  EXPECT_EQ(create_tool_profile_dir(network, kId).error().message, kProfileNeedsLocalTemp);

  // The base exists but is someone else's: never used.
  const ToolProfileRoot other_user{.files = &platform::system_files(),
                                   .env = temp_is(temp / "real"),
                                   .uid = ::getuid() + 1};
  // Made by the current user while the root claims the next uid, which gives an owner mismatch
  // without needing a second account.
  fs::create_directory(temp / ("real/orlix-tools-" + std::to_string(::getuid() + 1)));
  auto theirs = create_tool_profile_dir(other_user, kId);
  ASSERT_FALSE(theirs);
  EXPECT_NE(theirs.error().message.find("another user"), std::string::npos);
}

}  // namespace
}  // namespace orlix::tool
