// A program for tests that get killed in the middle of a save: it opens the
// worksheet named by its first argument, begins a save of new bytes, writes
// them, and then stops where its second argument says, prints what it is
// doing and waits for its input to end (which, in practice, means until
// the test kills it):
//   staged      after the last chunk: the staged file is written
//   committing  inside the commit, just before the recovery copy's
//               temporary file is renamed to its final name
// Exit 1 with a line on stderr when anything fails before that.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/files/files_handler.hpp"
#include "core/files/local_file_opener.hpp"
#include "platform/fault_injecting_files.hpp"

namespace {

using orlix::files::FilesAction;
using orlix::files::FilesRequest;

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "save_child: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

// Says where it stopped and waits until stdin ends.
void stop_here(const char* where) {
  std::printf("%s\n", where);
  std::fflush(stdout);
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: save_child WORKSHEET staged|committing");
  const std::string path = argv[1];
  const std::string stop = argv[2];

  orlix::platform::FaultInjectingFiles files(orlix::platform::system_files());
  if (stop == "committing") {
    files.before(orlix::platform::FileOp::rename, orlix::platform::path_ends_with(".bak"),
                 [](const std::string&) { stop_here("committing"); });
  }
  orlix::files::FileState state({.files = &files, .now_ns = {}, .process_id = static_cast<std::uint64_t>(::getpid())});
  auto token = orlix::files::open_local_file(state, path, "/");
  if (!token) fail(token.error().message);

  FilesRequest request;
  request.action = FilesAction::ready;
  auto pending = orlix::files::handle_files_request(state, request);
  if (!pending) fail(pending.error().message);
  const std::string revision = (*pending)["files"][0]["revision"];

  const std::string content = "what the killed save was writing";
  request = {};
  request.action = FilesAction::begin_write;
  request.token = *token;
  request.expected_revision = revision;
  request.total_bytes = content.size();
  auto started = orlix::files::handle_files_request(state, request);
  if (!started) fail(started.error().message);
  const std::string write_token = (*started)["writeToken"];

  request = {};
  request.action = FilesAction::write_chunk;
  request.token = write_token;
  request.offset = 0;
  request.base64 = orlix::base::base64_encode(content);
  auto written = orlix::files::handle_files_request(state, request);
  if (!written) fail(written.error().message);
  if (stop == "staged") stop_here("staged");

  request = {};
  request.action = FilesAction::commit_write;
  request.token = write_token;
  auto committed = orlix::files::handle_files_request(state, request);
  fail(committed ? "the commit went through" : committed.error().message);
}
