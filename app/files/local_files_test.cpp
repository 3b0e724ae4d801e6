// The real local-files seam in the assembled application on the headless
// backend: a page in `main` at the origin drives desktop_files through the
// real dispatcher over worksheets in a temporary folder, named on the
// command line of the start and handed over by a second start.
#include "app/files/local_files.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/commands/command_dispatch.hpp"
#include "app/commands/trusted_caller.hpp"
#include "app/context/app_context.hpp"
#include "app/shell/run_app.hpp"
#include "app/testing/shell_harness.hpp"
#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/files/file_error.hpp"
#include "core/files/file_state.hpp"
#include "core/shell/launch_arguments.hpp"
#include "core/shell/origin.hpp"
#include "platform/files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app {
namespace {

using ::testing::Not;
using ::testing::StartsWith;
using testing::ShellHarness;

constexpr std::size_t kChunk = 262'144;

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string revision_of(std::string_view bytes) { return base::to_hex(base::sha256(bytes)); }

// Bytes that differ from chunk to chunk, so a chunk out of place shows.
std::string worksheet_bytes(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + static_cast<char>(i % 251));
  return out;
}

Json file_error(std::string_view code, std::string_view message) {
  return Json{{"code", code}, {"message", message}};
}

struct Answer {
  bool ok = false;
  Json value;
};

// Calls the dispatcher as the framework would after its own check, from any
// window: the framework refuses other origins before the dispatcher runs, so
// this is how the dispatcher's own order is seen.
Answer direct_call(const fw::AppHandle& app, std::shared_ptr<fw::Window> window, const Seams& seams,
                   std::string_view args_json) {
  auto slot = std::make_shared<fw::OneShot<fw::IpcReply>>();
  fw::Invoke call{.app = app,
                  .window = std::move(window),
                  .caller = {},
                  .command = std::string(kFilesCommand),
                  .args = fw::Args(std::string(kFilesCommand), std::string(args_json)),
                  .responder = fw::Responder([slot](fw::IpcReply r) { slot->complete(std::move(r)); }),
                  .authorization = {}};
  EXPECT_TRUE(CommandDispatcher(seams).dispatch_command(call));
  auto reply = slot->wait_for(std::chrono::seconds(10));
  EXPECT_TRUE(reply.has_value());
  if (!reply) return {};
  return {reply->ok, Json::parse(reply->json)};
}

class LocalFilesTest : public ::testing::Test {
 protected:
  // The first start: the real assembly with the real local files, every
  // other seam recorded.
  void start(std::vector<std::string> argv, std::string working_folder) {
    auto context = build_app_context(fw::EmbeddedPages{});
    ASSERT_TRUE(context);
    fw::AppBuilder builder = main_app_builder({.seams = seams(),
                                               .platform = shell_.platform(),
                                               .argv = argv,
                                               .arguments = shell::classify_arguments(argv),
                                               .working_folder = std::move(working_folder),
                                               .origin = *shell::normalize_origin(testing::kTestOrigin),
                                               .diagnostics = stderr});
    shell_.run.emplace(std::move(builder), std::move(*context), shell_.backend);
    ASSERT_TRUE(shell_.run->started());
    shell_.backend->wait_until_started();
    ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("updates.run_update_check"); }));
  }

  // A later start of the program: it finds the first, hands its arguments
  // over and ends.
  void second_start(std::vector<std::string> argv, std::string working_folder) {
    ShellHarness later;  // its own backend: it must never start a loop
    Seams later_seams = later.fakes.seams();
    later_seams.files = make_local_files({});
    RunAppInputs inputs{.argv = std::move(argv),
                        .origin_text = std::string(testing::kTestOrigin),
                        .working_folder = std::move(working_folder),
                        .pages = {},
                        .seams = later_seams,
                        .platform = shell_.platform(),  // the same user: the same hub
                        .make_backend = [&](const fw::AppContext&) -> base::Result<std::shared_ptr<fw::Backend>> {
                          return std::shared_ptr<fw::Backend>(later.backend);
                        },
                        .runtime = std::nullopt,
                        .diagnostics = stderr};
    EXPECT_EQ(run_app(std::move(inputs)), 0);
    EXPECT_FALSE(later.backend->running());
  }

  Seams seams() const {
    Seams out = shell_.fakes.seams();
    out.files = files_;
    return out;
  }

  Answer files(std::string_view request_json) {
    const std::string args = std::string(R"({"request":)") + std::string(request_json) + "}";
    auto reply = shell_.page.invoke("main", kFilesCommand, args);
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error().message);
    if (!reply) return {};
    return {reply->ok, Json::parse(reply->json)};
  }
  Json ok(std::string_view request_json) {
    Answer answer = files(request_json);
    EXPECT_TRUE(answer.ok) << request_json << " -> " << answer.value.dump();
    return answer.value;
  }
  Json refused(std::string_view request_json) {
    Answer answer = files(request_json);
    EXPECT_FALSE(answer.ok) << request_json << " -> " << answer.value.dump();
    return answer.value;
  }

  // Reads a whole file in chunks; returns its bytes and how many chunks.
  std::pair<std::string, int> read_all(const std::string& token) {
    std::string bytes;
    int chunks = 0;
    for (bool eof = false; !eof && chunks < 100; ++chunks) {
      Json chunk = ok(Json{{"action", "read_chunk"}, {"token", token}, {"offset", bytes.size()}, {"length", kChunk}}.dump());
      if (chunk["kind"] != "chunk") break;
      EXPECT_EQ(chunk["offset"], bytes.size());
      bytes += base::base64_decode(chunk["base64"].get<std::string>()).value_or("<bad base64>");
      eof = chunk["eof"].get<bool>();
    }
    return {bytes, chunks};
  }

  // Saves `bytes` over the file behind `token` in 256 KiB chunks; returns
  // the commit's answer.
  Answer save(const std::string& token, const std::string& revision, std::string_view bytes) {
    Json started = ok(Json{{"action", "begin_write"}, {"token", token}, {"expectedRevision", revision},
                           {"totalBytes", bytes.size()}}.dump());
    const std::string write_token = started.value("writeToken", "");
    for (std::size_t offset = 0; offset < bytes.size(); offset += kChunk) {
      const std::string_view piece = bytes.substr(offset, kChunk);
      Json progress = ok(Json{{"action", "write_chunk"}, {"writeToken", write_token}, {"offset", offset},
                              {"base64", base::base64_encode(piece)}}.dump());
      EXPECT_EQ(progress["nextOffset"], offset + piece.size());
    }
    return files(Json{{"action", "commit_write"}, {"writeToken", write_token}}.dump());
  }

  ShellHarness shell_;
  std::shared_ptr<DesktopLocalFiles> files_ = make_local_files({});
  orlix::testing::TempFolder dir_;
};

TEST_F(LocalFilesTest, APageWalksASessionFromTheCommandLineThroughSavesAndAHandOver) {
  const std::string plan = dir_ / "plan.orlix";
  const std::string original = worksheet_bytes(2 * kChunk + 1000, 'a');
  write_file(plan, original);
  start({"orlix", plan}, "/");

  // Managed from the build on: set-up found it and opened the file into it.
  ASSERT_NE(shell_.app().try_state<files::FileState>(), nullptr);
  EXPECT_EQ(refused(R"({"action":"poll"})"), file_error(files::kNotReady, files::kNotReadyMessage));

  const Json pending = ok(R"({"action":"ready"})");
  ASSERT_EQ(pending["files"].size(), 1u) << pending.dump();
  EXPECT_EQ(pending["refusals"], Json::array());
  const Json& entry = pending["files"][0];
  const std::string token = entry["token"];
  std::ostringstream pid_hex;
  pid_hex << std::hex << ::getpid();
  EXPECT_THAT(token, StartsWith("file-" + pid_hex.str() + "-"));
  EXPECT_EQ(entry["name"], "plan.orlix");
  EXPECT_EQ(entry["fileType"], "worksheet");
  EXPECT_EQ(entry["size"], original.size());
  EXPECT_EQ(entry["revision"], revision_of(original));
  EXPECT_EQ(ok(R"({"action":"poll"})"), pending);  // nothing is taken by polling

  auto [read, chunks] = read_all(token);
  EXPECT_EQ(chunks, 3);
  EXPECT_TRUE(read == original);

  EXPECT_EQ(ok(Json{{"action", "acknowledge"}, {"token", token}}.dump())["kind"], "accepted");
  EXPECT_EQ(ok(R"({"action":"poll"})")["files"], Json::array());

  // A save that goes wrong: a chunk sent twice is refused and the save goes
  // on; a commit before every byte arrived is refused and ends it.
  const std::string edited = worksheet_bytes(kChunk + 10, 'k');
  const Json started = ok(Json{{"action", "begin_write"}, {"token", token},
                               {"expectedRevision", revision_of(original)}, {"totalBytes", edited.size()}}.dump());
  ASSERT_EQ(started["kind"], "write_started");
  const std::string write_token = started["writeToken"];
  const Json first = Json{{"action", "write_chunk"}, {"writeToken", write_token}, {"offset", 0},
                          {"base64", base::base64_encode(std::string_view(edited).substr(0, kChunk))}};
  EXPECT_EQ(ok(first.dump())["nextOffset"], kChunk);
  EXPECT_EQ(refused(first.dump()), file_error(files::kInvalidChunk, files::kWriteChunkOrderMessage));
  const Json commit = Json{{"action", "commit_write"}, {"writeToken", write_token}};
  EXPECT_EQ(refused(commit.dump()), file_error(files::kIncompleteWrite, files::kIncompleteWriteMessage));
  EXPECT_EQ(refused(commit.dump()), file_error(files::kFileClosed, files::kFileClosedMessage));
  EXPECT_TRUE(read_file(plan) == original);

  // A full save, then the next one on the revision it returned.
  Answer saved = save(token, revision_of(original), edited);
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value, (Json{{"kind", "saved"}, {"revision", revision_of(edited)}}));
  EXPECT_TRUE(read_file(plan) == edited);
  const Json stale = Json{{"action", "begin_write"}, {"token", token}, {"expectedRevision", revision_of(original)},
                          {"totalBytes", 1}};
  EXPECT_EQ(refused(stale.dump()), file_error(files::kConflict, files::kConflictMessage));
  const std::string again = worksheet_bytes(3 * kChunk, 'q');
  Answer next = save(token, revision_of(edited), again);
  ASSERT_TRUE(next.ok) << next.value.dump();
  EXPECT_EQ(next.value["revision"], revision_of(again));
  EXPECT_TRUE(read_file(plan) == again);
  EXPECT_TRUE(read_all(token).first == again);

  // A second start names another worksheet relative to its own folder.
  const std::string notes_bytes = "notes";
  write_file(dir_ / "notes.orlix", notes_bytes);
  second_start({"orlix", "notes.orlix"}, dir_.path());
  Json handed;
  // Checked again as each seam call of the hand-over is logged; the last,
  // bringing main forward, comes after the files were opened.
  ASSERT_TRUE(shell_.log->wait_for([&] {
    handed = ok(R"({"action":"poll"})");
    return handed["files"].size() == 1;
  }));
  const std::string notes = handed["files"][0]["token"];
  EXPECT_EQ(handed["files"][0]["name"], "notes.orlix");
  EXPECT_EQ(handed["files"][0]["revision"], revision_of(notes_bytes));

  // Reset closes what was acknowledged and offers the rest again under new
  // tokens; dismiss closes that one too.
  EXPECT_EQ(ok(R"({"action":"reset"})")["kind"], "accepted");
  EXPECT_EQ(refused(R"({"action":"poll"})")["code"], files::kNotReady);
  const Json after_reset = ok(R"({"action":"ready"})");
  ASSERT_EQ(after_reset["files"].size(), 1u);
  const std::string renewed = after_reset["files"][0]["token"];
  EXPECT_NE(renewed, notes);
  const Json read_old = Json{{"action", "read_chunk"}, {"token", token}, {"offset", 0}, {"length", 1}};
  EXPECT_EQ(refused(read_old.dump()), file_error(files::kFileClosed, files::kFileClosedMessage));
  EXPECT_EQ(ok(Json{{"action", "dismiss"}, {"token", renewed}}.dump())["kind"], "accepted");
  EXPECT_EQ(ok(R"({"action":"poll"})")["files"], Json::array());
  const Json read_renewed = Json{{"action", "read_chunk"}, {"token", renewed}, {"offset", 0}, {"length", 1}};
  EXPECT_EQ(refused(read_renewed.dump())["code"], files::kFileClosed);
  // Every save ended, so no staged file is left beside the worksheets.
  const auto listed = platform::system_files().read_dir(dir_.path());
  ASSERT_TRUE(listed);
  for (const auto& entry : *listed) {
    EXPECT_THAT(entry.name, Not(StartsWith(".orlix-save-")));
  }
}

TEST_F(LocalFilesTest, ArgumentsAreReadBeforeTheCallerAndOtherOriginsAreForbidden) {
  write_file(dir_ / "plan.orlix", "plan");
  start({"orlix", dir_ / "plan.orlix"}, "/");

  // From the page in main at the origin, through the framework.
  const Json extra_key = refused(R"({"action":"read_chunk","token":"t","offset":0,"length":1,"path":"/etc/passwd"})");
  EXPECT_THAT(extra_key.get<std::string>(),
              StartsWith("invalid args `request` for command `desktop_files`: unknown field `path`"));
  // A member given twice is refused through the dispatcher too, not only by the reader.
  const Json repeated = refused(R"({"action":"poll","action":"ready"})");
  EXPECT_THAT(repeated.get<std::string>(),
              StartsWith("invalid args `request` for command `desktop_files`: duplicate field `action`"));

  // From a window that is not main: still the invalid-argument text first.
  fw::WindowOptions options;
  options.label = "settings";
  options.url = std::string(testing::kTestOrigin) + "/workspace";
  auto made = shell_.app().run_on_ui_and_wait([&] { return shell_.app().create_window(options); });
  ASSERT_TRUE(made && *made);
  for (std::string_view args : {R"({"request":{"action":"nap"}})", R"({"request":{"token":"t"}})",
                                R"({"request":{"action":"acknowledge"}})", R"({"request":"poll"})"}) {
    Answer malformed = direct_call(shell_.app(), **made, seams(), args);
    EXPECT_FALSE(malformed.ok);
    ASSERT_TRUE(malformed.value.is_string()) << args;
    EXPECT_THAT(malformed.value.get<std::string>(), StartsWith("invalid args `request` for command `desktop_files`: "))
        << args;
  }
  EXPECT_EQ(direct_call(shell_.app(), **made, seams(), R"({"request":{"action":"ready"}})").value,
            file_error(files::kForbidden, kLocalFilesCallerRefused));

  // Main on another origin is forbidden, and its state is untouched.
  auto main = shell_.app().get_window("main");
  ASSERT_TRUE(main->navigate("https://app.orlix.example.evil.test/workspace"));
  shell_.page.flush();
  Answer forbidden = direct_call(shell_.app(), main, seams(), R"({"request":{"action":"ready"}})");
  EXPECT_FALSE(forbidden.ok);
  EXPECT_EQ(forbidden.value, file_error(files::kForbidden, files::kForbiddenMessage));
  ASSERT_TRUE(main->navigate(std::string(testing::kTestOrigin) + "/workspace"));
  shell_.page.flush();
  EXPECT_EQ(refused(R"({"action":"poll"})")["code"], files::kNotReady);
}

TEST_F(LocalFilesTest, CommandLineRefusalsReachThePage) {
  write_file(dir_ / "data.bin", "x");
  start({"orlix", "--verbose", dir_ / "data.bin", dir_ / "missing.orlix", "beam.orlixtool"}, "/");
  const Json pending = ok(R"({"action":"ready"})");
  EXPECT_EQ(pending["files"], Json::array());
  ASSERT_EQ(pending["refusals"].size(), 2u) << pending.dump();
  EXPECT_EQ(pending["refusals"][0]["name"], "data.bin");
  EXPECT_EQ(pending["refusals"][0]["code"], files::kUnsupportedType);
  EXPECT_EQ(pending["refusals"][1]["name"], "missing.orlix");
  EXPECT_EQ(ok(R"({"action":"dismiss_refusals"})")["kind"], "accepted");
  EXPECT_EQ(ok(R"({"action":"poll"})")["refusals"], Json::array());
}

// Without its state (an application assembled without manage_states) the
// seam answers as an unusable state does and opens nothing.
TEST(LocalFilesSeamTest, WithoutFileStateEveryRequestIsUnavailable) {
  ShellHarness shell;
  ASSERT_TRUE(shell.start());
  auto files = make_local_files({});
  auto app = shell.app();
  files->open_command_line_files(app, {"orlix", "/nowhere/plan.orlix"}, "/");
  files::FilesRequest ready;
  ready.action = files::FilesAction::ready;
  EXPECT_EQ(files->handle_files_request(app, ready).error(),
            (base::ErrorRecord{std::string(files::kUnavailable), std::string(files::kStateUnavailableMessage)}));
}

}  // namespace
}  // namespace orlix::app
