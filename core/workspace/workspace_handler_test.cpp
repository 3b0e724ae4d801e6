/*
 * Sends requests through a WorkspaceFixture and checks the answers, the shared counters and what
 * is left on disk. The fixture's files object logs the calls made through it and can run a hook
 * before one, which lets the tests see staged names and break a write midway. Some tests poison
 * the state for good, so each test, and each pass of the counter loop, builds its own fixture.
 */
#include "core/workspace/workspace_handler.hpp"

#include <atomic>
#include <barrier>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/workspace/workspace_test_support.hpp"

namespace orlix::workspace {
namespace {

using test::error;
using test::expect_answer;
using test::list_names;
using test::make_folder;
using test::names_ending;
using test::read_file;
using test::revision_of;
using test::WorkspaceFixture;
using test::write_file;

const WorkspaceError kUnavailableError = error(kUnavailable, kStateUnavailableMessage);

TEST(WorkspaceHandlerTest, ThePickerAndTheRecentList) {
  WorkspaceFixture f;
  EXPECT_EQ(f.send({.action = WorkspaceAction::pick_folder}).error(), error(kInvalidRequest, kUsePickerMessage));
  EXPECT_EQ(expect_answer<RecentResponse>(f.send({.action = WorkspaceAction::list_recent})).folders,
            std::vector<RecentFolder>{});
  make_folder(f.dir / "a");
  make_folder(f.dir / "b");
  f.open(f.dir / "a");
  f.open(f.dir / "b");
  const auto recent = expect_answer<RecentResponse>(f.send({.action = WorkspaceAction::list_recent}));
  ASSERT_EQ(recent.folders.size(), 2u);
  EXPECT_EQ(recent.folders[0].name, "b");
  EXPECT_EQ(recent.folders[1].name, "a");
  const auto reopened = f.send({.action = WorkspaceAction::open_recent, .id = recent.folders[1].id});
  // The 3 follows two earlier openings: reopening "a" by its recent id gives a new number instead
  // of the one it had at first.
  EXPECT_EQ(expect_answer<FolderResponse>(reopened), (FolderResponse{3, "a"}));
  EXPECT_EQ(f.send({.action = WorkspaceAction::open_recent, .id = "nope"}).error(),
            error(kRecentMissing, kRecentUnknownMessage));
}

// The rootId is looked up before anything else; a write to an opened
// folder advances the sequence whatever it then fails on.
TEST(WorkspaceHandlerTest, TheRootIsLookedUpFirstAndEachWriteTakesANumber) {
  WorkspaceFixture f;
  const WorkspaceError closed = error(kFolderClosed, kFolderClosedMessage);
  // Both requests are wrong in a second way, a path that climbs out and a name without .orlix, so
  // folder_closed as the answer shows which test ran first.
  EXPECT_EQ(f.list(0, "../..").error(), closed);
  EXPECT_EQ(f.write(1, "x.txt", "x").error(), closed);
  // The write above named no opened root and returned before the increment, so no number was used.
  EXPECT_EQ(f.write_sequence(), 0u);
  const auto root = f.open_dir();
  // This write fails on its name and the next on its base64, yet they use up numbers 1 and 2.
  EXPECT_FALSE(f.write(root, "x.txt", "x"));
  EXPECT_FALSE(f.send({.action = WorkspaceAction::write, .root_id = root, .path = "x.orlix", .base64 = "!"}));
  EXPECT_EQ(f.write_sequence(), 2u);
  ASSERT_TRUE(f.write(root, "x.orlix", "x"));
  EXPECT_EQ(f.write_sequence(), 3u);
  // The staged name carried the number: 3, the earlier two skipped.
  bool saw_three = false;
  for (const auto& call : f.files.log()) {
    if (call.op == platform::FileOp::open && call.path.ends_with(".3.tmp")) saw_three = true;
  }
  EXPECT_TRUE(saw_three);
}

// A task that dies with the lock held leaves it poisoned: every action and
// every opening of a folder is then unavailable.
TEST(WorkspaceHandlerTest, AFileHookThatThrowsPoisonsTheState) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  // The rule matches any path, so the first fsync of the write throws while the handler still
  // holds its guard.
  f.files.before(platform::FileOp::fsync, platform::any_path(),
                 [](const std::string&) { throw std::runtime_error("the disk went away"); });
  EXPECT_THROW((void)f.write(root, "x.orlix", "x"), std::runtime_error);
  // Without the hook, the failures below can come only from the poisoned lock and not from a
  // second throw.
  f.files.clear_rules();
  EXPECT_TRUE(f.state->data().poisoned());
  EXPECT_EQ(f.list(root, "").error(), kUnavailableError);
  EXPECT_EQ(f.read(root, "x.orlix").error(), kUnavailableError);
  EXPECT_EQ(f.write(root, "y.orlix", "y").error(), kUnavailableError);
  EXPECT_EQ(f.mkdir(root, "d").error(), kUnavailableError);
  EXPECT_EQ(f.send({.action = WorkspaceAction::list_recent}).error(), kUnavailableError);
  EXPECT_EQ(f.send({.action = WorkspaceAction::open_recent, .id = "x"}).error(), kUnavailableError);
  // Even this fixed refusal, which reads no state, gives way to unavailable, because the lock is
  // tested before the action.
  EXPECT_EQ(f.send({.action = WorkspaceAction::pick_folder}).error(), kUnavailableError);
  EXPECT_EQ(open_workspace_folder(*f.state, f.dir.path()).error(), kUnavailableError);
  EXPECT_FALSE(test::exists(f.dir / "y.orlix"));
  EXPECT_FALSE(test::exists(f.dir / "d"));
}

// Each pass runs out one counter: next_root makes the next opening fail, write_sequence the next
// write. The root is opened first, while both counters still work.
TEST(WorkspaceHandlerTest, CountersThatRunOutPoisonTheState) {
  for (const bool roots : {true, false}) {
    WorkspaceFixture f;
    const auto root = f.open_dir();
    {
      // The inner scope frees the guard before the calls below, which need the same lock.
      auto guard = f.state->data().lock();
      if (roots) {
        (*guard)->next_root = std::numeric_limits<std::uint64_t>::max();
      } else {
        (*guard)->write_sequence = std::numeric_limits<std::uint64_t>::max();
      }
    }
    if (roots) {
      EXPECT_EQ(open_workspace_folder(*f.state, f.dir.path()).error(), kUnavailableError);
    } else {
      EXPECT_EQ(f.write(root, "x.orlix", "x").error(), kUnavailableError);
    }
    // Listing uses neither counter, so its failure shows that the whole state was poisoned and not
    // just one request refused.
    EXPECT_EQ(f.list(root, "").error(), kUnavailableError);
    // The folder is still empty: the refused write left neither a staged file nor a recovery
    // folder.
    EXPECT_TRUE(list_names(f.dir.path()).empty());
  }
}

// Writes racing on one worksheet with one expected revision: exactly one
// replaces it, the others are told of the conflict, every write got a
// number of its own, and nothing is left behind.
TEST(WorkspaceHandlerTest, RacingWritesOfOneWorksheetSaveOnce) {
  WorkspaceFixture f;
  const auto root = f.open_dir();
  // Creates the worksheet the writers compete for and takes number 1, so the eight writers take 2
  // to 9.
  ASSERT_TRUE(f.write(root, "w.orlix", "v0"));
  constexpr int kWriters = 8;
  std::barrier start(kWriters);
  std::atomic<int> saved{0};
  std::atomic<int> conflicts{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference, which holds because every thread is joined before those locals go
    // away.
    writers.emplace_back([&, i] {
      const std::string content = "writer " + std::to_string(i);
      // Holds each thread until all eight have arrived, so that the writes really compete for the
      // lock.
      start.arrive_and_wait();
      // Every writer expects the revision of "v0". The handler keeps the lock for the whole write,
      // so the first one in replaces the content and the other seven then compare against a
      // changed file.
      auto answer = f.write(root, "w.orlix", content, revision_of("v0"));
      if (answer) {
        ++saved;
      } else if (answer.error() == error(kConflict, kConflictMessage)) {
        ++conflicts;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(saved.load(), 1);
  EXPECT_EQ(conflicts.load(), kWriters - 1);
  EXPECT_EQ(f.write_sequence(), kWriters + 1u);
  EXPECT_TRUE(read_file(f.dir / "w.orlix").starts_with("writer "));
  // One replacement gives one recovery copy; the seven refused writes add none.
  EXPECT_EQ(names_ending(f.dir / ".orlix-recovery", ".bak").size(), 1u);
  EXPECT_EQ(list_names(f.dir.path()), (std::vector<std::string>{".orlix-recovery", "w.orlix"}));
  EXPECT_TRUE(names_ending(f.dir / ".orlix-recovery", ".tmp").empty());
  std::set<std::string> staged;
  std::set<std::string> swapped;
  for (const auto& call : f.files.log()) {
    if (call.op == platform::FileOp::exchange) swapped.insert(call.path);
    if (call.op == platform::FileOp::open && call.path.find("/.w.orlix.") != std::string::npos) {
      // A staged name is made once; it is opened again only to look at the
      // worksheet the swap put under it.
      EXPECT_TRUE(staged.insert(call.path).second || swapped.contains(call.path)) << call.path;
    }
  }
}

}  // namespace
}  // namespace orlix::workspace
