/*
 * Drives the workspace handler from tests through its normal entry points. The fixture owns the
 * folders, the file system wrapper and the clock that its state depends on. The short request
 * methods fill in a WorkspaceRequest and pass it through send(), and expect_answer() then unpacks
 * the kind of answer a test wants. open(), send_json() and expect_answer() record a gtest failure
 * and return a fallback, so the test carries on after them.
 */
#pragma once
// Test helpers for core/workspace: real folders in a TempFolder, a
// WorkspaceState on a fault-injecting file system with a clock the test
// sets, and short ways to open folders and send requests. Test code only.

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/base64.hpp"
#include "core/base/u128.hpp"
#include "core/files/files_test_support.hpp"
#include "core/workspace/folder_opening.hpp"
#include "core/workspace/workspace_handler.hpp"
#include "core/workspace/workspace_request.hpp"
#include "core/workspace/workspace_response.hpp"
#include "core/workspace/workspace_state.hpp"
#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::workspace::test {

using files::test::exists;
using files::test::list_names;
using files::test::other_program_during_the_check;
using files::test::read_file;
using files::test::replace_by_rename;
using files::test::revision_of;
using files::test::rewrite_in_place_keeping_times;
using files::test::write_file;
using Json = nlohmann::ordered_json;

inline WorkspaceError error(std::string_view code, std::string_view message) {
  return WorkspaceError{std::string(code), std::string(message)};
}

// "<context>: <system text> (os error N)"
inline WorkspaceError io(std::string_view context, int error_number) {
  return WorkspaceError{"io", std::string(context) + ": " + platform::os_error_text(error_number)};
}

inline std::vector<std::string> names_ending(const std::string& folder, std::string_view suffix) {
  std::vector<std::string> out;
  for (const std::string& name : list_names(folder)) {
    if (name.ends_with(suffix)) out.push_back(name);
  }
  return out;
}

inline std::vector<std::string> names_starting(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& name : list_names(folder)) {
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

// ASSERT_EQ needs a void function and returns from this helper alone: after a failed mkdir the
// calling test still runs on.
inline void make_folder(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

class WorkspaceFixture {
 public:
  // With keep_recent false the state gets no recent file. The clock lambda holds its own
  // shared_ptr to the value, so a test that assigns *clock changes what the state reads next.
  explicit WorkspaceFixture(bool keep_recent = true)
      : state(load_workspace_state({.files = &files,
                                    .now_ns = [clock = clock] { return *clock; },
                                    .recent_file = keep_recent
                                                       ? std::optional<std::string>(data / "recent-folders.json")
                                                       : std::nullopt})) {}

  // Opens a folder as the picker would; its rootId.
  std::uint64_t open(const std::string& path) {
    auto folder = open_workspace_folder(*state, path);
    EXPECT_TRUE(folder.has_value()) << path << ": " << (folder ? "" : folder.error().message);
    // Root numbers start at 1, so 0 stands for a failed open and names no opened folder.
    return folder ? folder->root_id : 0;
  }
  std::uint64_t open_dir() { return open(dir.path()); }

  WorkspaceResult<WorkspaceResponse> send(const WorkspaceRequest& request) {
    return handle_workspace_request(*state, request);
  }
  WorkspaceResult<WorkspaceResponse> send_json(const Json& request) {
    // Goes through text and the parser, so the request is tested in its written form; a parse
    // failure comes back as an error with the code "test".
    auto parsed = parse_workspace_request_text(request.dump());
    EXPECT_TRUE(parsed.has_value()) << request.dump();
    if (!parsed) return std::unexpected(WorkspaceError{"test", parsed.error().message});
    return send(*parsed);
  }

  WorkspaceResult<WorkspaceResponse> list(std::uint64_t root, std::string path) {
    return send({.action = WorkspaceAction::list, .root_id = root, .path = std::move(path)});
  }
  WorkspaceResult<WorkspaceResponse> read(std::uint64_t root, std::string path) {
    return send({.action = WorkspaceAction::read, .root_id = root, .path = std::move(path)});
  }
  WorkspaceResult<WorkspaceResponse> write(std::uint64_t root, std::string path, std::string_view bytes,
                                           std::optional<std::string> expected = std::nullopt) {
    // The request carries file content as Base64, so raw bytes are encoded here.
    return send({.action = WorkspaceAction::write,
                 .root_id = root,
                 .path = std::move(path),
                 .base64 = base::base64_encode(bytes),
                 .expected_revision = std::move(expected)});
  }
  WorkspaceResult<WorkspaceResponse> mkdir(std::uint64_t root, std::string path) {
    return send({.action = WorkspaceAction::mkdir, .root_id = root, .path = std::move(path)});
  }

  std::uint64_t write_sequence() {
    // Takes the state's lock and gives 0 when no guard is handed out, so 0 alone does not show
    // that nothing was written.
    auto guard = state->data().lock();
    return guard ? (*guard)->write_sequence : 0;
  }

  // state is declared last because its initialiser uses data, files and clock, and members are
  // built in declaration order. The fixture's hold on it is also released first, while the file
  // system it points to still exists.
  testing::TempFolder dir;
  testing::TempFolder data;
  platform::FaultInjectingFiles files{platform::system_files()};
  std::shared_ptr<base::Uint128> clock = std::make_shared<base::Uint128>(1'700'000'000'000'000'000);
  std::shared_ptr<WorkspaceState> state;
};

template <class Response>
Response expect_answer(const WorkspaceResult<WorkspaceResponse>& answer) {
  EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error().code + ": " + answer.error().message);
  // Response must be default-constructible: an error or another alternative yields an empty one
  // after the failure is recorded. On success the answer is copied out, so it outlives the
  // argument.
  if (!answer) return Response{};
  const Response* out = std::get_if<Response>(&*answer);
  EXPECT_NE(out, nullptr) << "another kind of answer";
  return out != nullptr ? *out : Response{};
}

}  // namespace orlix::workspace::test
