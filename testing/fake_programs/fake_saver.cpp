// A program for tests that kill a save: it opens the folder named by its
// first argument as a workspace and saves the worksheet named by its second
// over and over, each time replacing what the last save wrote ("version
// <n>\n" and then filler up to the size in its third argument, see
// saver_content). After each save it prints "saved <n>" and flushes, so a
// test knows how far it got; it never ends by itself.
// A fourth argument stops the first save at one step instead, prints
// "stopped <step>" and waits for its input to end (in practice, to be
// killed):
//   staged   the staged file is written, before it is flushed
//   copy     the recovery copy is written, before it is renamed into place
//   linked   a new worksheet is linked into place, before the staged name
//            is removed
// Exit 1 with a line on stderr when a save fails.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include <unistd.h>

#include "core/base/base64.hpp"
#include "core/workspace/folder_opening.hpp"
#include "core/workspace/sha256_hex.hpp"
#include "core/workspace/workspace_handler.hpp"
#include "platform/fault_injecting_files.hpp"
#include "testing/fake_programs/saver_content.hpp"

namespace {

// Says where it stopped and waits until stdin ends.
void stop_here(const std::string& step) {
  std::printf("stopped %s\n", step.c_str());
  std::fflush(stdout);
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orlix::workspace;
  using orlix::platform::FileOp;
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "fake_saver: usage: fake_saver FOLDER NAME SIZE [staged|copy|linked]\n");
    return 1;
  }
  const std::string name = argv[2];
  const std::size_t size = std::strtoull(argv[3], nullptr, 10);
  const std::string stop = argc == 5 ? argv[4] : "";
  orlix::platform::FaultInjectingFiles files(orlix::platform::system_files());
  const auto staged = orlix::platform::path_contains("/." + name + ".");
  auto stop_at = [stop](const std::string&) { stop_here(stop); };
  if (stop == "staged") files.before(FileOp::fsync, staged, stop_at);
  if (stop == "copy") files.before(FileOp::rename, orlix::platform::path_ends_with(".bak"), stop_at);
  if (stop == "linked") files.before(FileOp::unlink, staged, stop_at);
  auto state = load_workspace_state({.files = &files});
  auto folder = open_workspace_folder(*state, argv[1]);
  if (!folder) {
    std::fprintf(stderr, "fake_saver: %s\n", folder.error().message.c_str());
    return 1;
  }
  auto current =
      handle_workspace_request(*state,
                               {.action = WorkspaceAction::read, .root_id = folder->root_id, .path = name});
  std::optional<std::string> revision;
  if (current) revision = std::get<FileResponse>(*current).revision;
  for (unsigned long n = 1;; ++n) {
    const std::string content = orlix::testing::saver_content(n, size);
    auto saved = handle_workspace_request(*state, {.action = WorkspaceAction::write,
                                                   .root_id = folder->root_id,
                                                   .path = name,
                                                   .base64 = orlix::base::base64_encode(content),
                                                   .expected_revision = revision});
    if (!saved) {
      std::fprintf(stderr, "fake_saver: %s\n", saved.error().message.c_str());
      return 1;
    }
    revision = sha256_hex(content);
    std::printf("saved %lu\n", n);
    std::fflush(stdout);
  }
}
