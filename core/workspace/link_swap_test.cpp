// A neighbour swaps a folder of the opened folder for a link to a folder
// outside it and back, as fast as it can, while reads, saves and new
// folders run in a loop: none of them ever touches anything outside.

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/workspace/workspace_test_support.hpp"
#include "testing/folder_swapper.hpp"

namespace orlix::workspace {
namespace {

using test::list_names;
using test::make_folder;
using test::read_file;
using test::revision_of;
using test::WorkspaceFixture;
using test::write_file;

TEST(LinkSwapTest, AFolderSwappedForALinkNeverLetsAnActionOutside) {
  WorkspaceFixture f;
  testing::TempFolder outside;
  write_file(outside / "w.orlix", "outside");
  make_folder(f.dir / "mid");
  write_file(f.dir / "mid/w.orlix", "v0");
  ASSERT_EQ(::symlink(outside.path().c_str(), (f.dir / "swap").c_str()), 0);
  const auto root = f.open_dir();

  int saves = 0;
  {
    testing::FolderSwapper neighbour(f.dir / "mid", f.dir / "swap");
    std::string content = "v0";
    // At least 400 rounds, and on until one save has landed between the
    // exchanges (a loaded machine may run the neighbour for long stretches).
    for (int i = 0; i < 400 || (saves == 0 && i < 20000); ++i) {
      auto read = f.read(root, "mid/w.orlix");
      if (read) {
        const auto& file = std::get<FileResponse>(*read);
        ASSERT_EQ(file.revision, revision_of(content)) << "read another file";
      }
      const std::string next = "v" + std::to_string(i + 1);
      auto saved = f.write(root, "mid/w.orlix", next, revision_of(content));
      if (saved) {
        content = next;
        ++saves;
      } else {
        EXPECT_NE(saved.error().code, kConflict) << saved.error().message;
      }
      (void)f.mkdir(root, "mid/d" + std::to_string(i));
      (void)f.list(root, "mid");
    }
    EXPECT_GT(neighbour.stop(), 0) << "the file system refused the exchanges";
  }
  EXPECT_GT(saves, 0);
  EXPECT_EQ(read_file(outside / "w.orlix"), "outside");
  EXPECT_EQ(list_names(outside.path()), std::vector<std::string>{"w.orlix"});
  // Nothing left half-done inside either.
  for (const std::string& name : list_names(f.dir / "mid")) {
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
}

}  // namespace
}  // namespace orlix::workspace
