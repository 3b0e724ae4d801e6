/*
 * Runs check_tool_output_destination on real folders and links in a temporary folder, so the climb
 * meets actual entries. Conditions a disk cannot readily supply come from wrappers around the
 * system files: one makes a chosen call fail, the other substitutes the file system type. The
 * accepting cases need the temporary folder itself to have no link above it, since the check
 * climbs to "/".
 */
#include "core/tool/output_destination.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fault_injecting_files.hpp"
#include "testing/forwarding_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::tool {
namespace {

namespace fs = std::filesystem;
using orlix::testing::FileSystemTypeFiles;
using orlix::testing::TempFolder;

TEST(ToolOutputDestination, APlainLocalPathPassesWhetherTheFileExistsOrNot) {
  TempFolder root;
  fs::create_directories(root / "out/deep");
  platform::Files& files = platform::system_files();
  EXPECT_TRUE(check_tool_output_destination(files, root / "out/deep/plan.pdf", ToolOutputKind::Pdf));
  std::ofstream(root / "out/deep/plan.pdf") << "old";
  EXPECT_TRUE(check_tool_output_destination(files, root / "out/deep/plan.pdf", ToolOutputKind::Pdf));
  // The same path has just passed for Pdf, so this refusal comes from the kind test alone.
  EXPECT_FALSE(check_tool_output_destination(files, root / "out/deep/plan.pdf", ToolOutputKind::Dxf));
}

TEST(ToolOutputDestination, ALinkAtAnyDepthIsRefused) {
  TempFolder root;
  fs::create_directories(root / "real/deep");
  fs::create_directory_symlink(root / "real", root / "linked");
  fs::create_directory_symlink(root / "real/deep", root / "real/shortcut");
  // The target is never created. lstat still reports the link itself, so the path is refused as a
  // link and not taken for a free name.
  fs::create_symlink(root / "real/deep/target.pdf", root / "real/deep/link.pdf");
  platform::Files& files = platform::system_files();
  EXPECT_TRUE(check_tool_output_destination(files, root / "real/deep/a.pdf", ToolOutputKind::Pdf));
  // Here the link is two levels above the file, in the next case directly above it, so looking at
  // the nearest folder alone would not be enough.
  EXPECT_FALSE(check_tool_output_destination(files, root / "linked/deep/a.pdf", ToolOutputKind::Pdf));
  EXPECT_FALSE(check_tool_output_destination(files, root / "real/shortcut/a.pdf", ToolOutputKind::Pdf));
  EXPECT_FALSE(check_tool_output_destination(files, root / "real/deep/link.pdf", ToolOutputKind::Pdf));
}

TEST(ToolOutputDestination, AMissingFolderOrAFailingReadIsRefused) {
  TempFolder root;
  fs::create_directory(root / "out");
  platform::Files& files = platform::system_files();
  // statfs on the missing folder already refuses both paths, before the climb starts.
  EXPECT_FALSE(check_tool_output_destination(files, root / "gone/a.pdf", ToolOutputKind::Pdf));
  EXPECT_FALSE(check_tool_output_destination(files, root / "gone/deeper/a.pdf", ToolOutputKind::Pdf));

  platform::FaultInjectingFiles faulty(files);
  // The fault is on the folder, so the climb first tolerates the missing file and then meets EIO.
  faulty.fail(platform::FileOp::stat, root / "out", EIO);
  EXPECT_FALSE(check_tool_output_destination(faulty, root / "out/a.pdf", ToolOutputKind::Pdf));
  // Left in place, the first fault would refuse the path by itself and hide how a failing statfs
  // is handled.
  faulty.clear_rules();
  faulty.fail(platform::FileOp::statfs, platform::any_path(), EIO);
  EXPECT_FALSE(check_tool_output_destination(faulty, root / "out/a.pdf", ToolOutputKind::Pdf));
}

TEST(ToolOutputDestination, OnlyLocalFileSystemsAreAccepted) {
  TempFolder root;
  struct Case {
    const char* name;
    std::uint64_t type;
    bool ok;
  };
  const Case cases[] = {
      {"ext4", 0xEF53, true},        {"tmpfs", 0x01021994, true},  {"btrfs", 0x9123683E, true},
      {"nfs", 0x6969, false},        {"cifs", 0xFF534D42, false},  {"smb2", 0xFE534D42, false},
      {"fuse", 0x65735546, false},   {"unknown", 0x12345678, false},
  };
  for (const Case& c : cases) {
    FileSystemTypeFiles files(platform::system_files(), c.type);
    EXPECT_EQ(check_tool_output_destination(files, root / "a.pdf", ToolOutputKind::Pdf), c.ok) << c.name;
  }
}

}  // namespace
}  // namespace orlix::tool
