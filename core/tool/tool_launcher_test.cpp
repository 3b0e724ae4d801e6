// The launcher's side on real processes: the fake viewer stands in for the
// program started in the viewer mode and records what it was given.
#include "core/tool/tool_launcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/tool/tool_opener.hpp"
#include "core/tool/tool_slots.hpp"
#include "core/tool/tool_waiter.hpp"
#include "platform/pidfd_compat_posix.hpp"
#include "platform/process_group_job.hpp"
#include "testing/environment_table.hpp"
#include "testing/file_wait.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::tool {
namespace {

namespace fs = std::filesystem;
using orlix::testing::environment_table;
using orlix::testing::TempFolder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// An upper bound for waits on real processes; a wait that succeeds returns as soon as its event
// happens.
constexpr auto kPatience = std::chrono::seconds(30);

// Writing to a viewer that has already ended raises SIGPIPE, whose default action would kill the
// whole test program. Ignored, it becomes a write error, which write_tool_input discards.
class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { platform::ignore_sigpipe(); }
};
// Registered during static initialisation, so SetUp runs before the first test. GoogleTest takes
// ownership of the object, so nothing here may delete it.
[[maybe_unused]] const auto* const kSigpipe = ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

// What a fake viewer recorded.
struct Record {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<int> children;
  std::uint64_t bytes = 0;
};

// Reads the fake viewer's report, one entry per line behind a key word: "child 4711" adds 4711 to
// children. The substr offsets are the lengths of the prefixes, space included, so a renamed key
// needs its offset changed too. A file that does not exist yields an empty record, not an error,
// so call recorded() first.
Record read_record(const std::string& folder, int pid) {
  Record record;
  std::ifstream in(folder + "/fake-viewer-" + std::to_string(pid) + ".txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("arg ")) record.args.push_back(line.substr(4));
    if (line.starts_with("env ")) record.env.push_back(line.substr(4));
    if (line.starts_with("child ")) record.children.push_back(std::stoi(line.substr(6)));
    if (line.starts_with("bytes ")) record.bytes = std::stoull(line.substr(6));
  }
  return record;
}

// A pidfd becomes readable when its process ends, which also works for processes that are not our
// children, where waitpid would not. A timeout (0) and a poll error (-1) both count as not ended.
bool ends_within(int pidfd, std::chrono::milliseconds timeout) {
  pollfd p{.fd = pidfd, .events = POLLIN, .revents = 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

std::vector<std::string> profiles_in(const std::string& base) {
  std::vector<std::string> names;
  // directory_iterator throws on a missing folder, so a base that was never created is reported as
  // holding no profiles.
  if (!fs::exists(base)) return names;
  for (const auto& entry : fs::directory_iterator(base)) names.push_back(entry.path().filename().string());
  return names;
}

// GoogleTest builds a new fixture for each test, so each has its own temporary folder and message
// list. TMPDIR points into that folder, which keeps the profile folders of one test out of
// another's checks. The launchers made here capture the fixture and must not outlive it.
class Launcher : public ::testing::Test {
 protected:
  // Each call builds a new launcher, but all of them share the fixture's folder and messages. A
  // test may therefore launch with one and reap with another.
  ToolLauncher launcher() {
    return ToolLauncher{
        .program = ORLIX_FAKE_VIEWER,
        .root = {.files = &platform::system_files(),
                 .env = environment_table({{"TMPDIR", temp_.path()}}),
                 .uid = ::getuid()},
        .owner_gone = tool_owner_gone,
        .read_tool_file = [](std::string_view path, std::string_view) -> base::Result<std::string> {
          if (path.starts_with("missing")) return base::fail("The tool file is missing.");
          // Lets a test steer a viewer through its path: "exit=125" becomes the tool "#fake-viewer
          // exit=125\n".
          return std::string("#fake-viewer ") + std::string(path) + "\n";  // the path is the script
        },
        .show =
            [this](std::string_view text) {
              // Guards shown_ should a message arrive on another thread than the test's; shown()
              // returns a copy for the same reason.
              std::lock_guard lock(mutex_);
              shown_.emplace_back(text);
            },
    };
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // The expected profile base, for example "orlix-tools-1000" for user 1000. It has to stay in
  // step with the name the profile code uses, because profiles_in also returns an empty list for a
  // folder that does not exist.
  std::string base() const { return temp_ / ("orlix-tools-" + std::to_string(::getuid())); }
  // A launch returns without waiting for the viewer to read its input, so the record may appear
  // later; wait here before reading it.
  bool recorded(int pid) {
    return orlix::testing::wait_for_file(temp_.path(), "fake-viewer-" + std::to_string(pid) + ".txt", kPatience);
  }

  TempFolder temp_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

// The list is a vector, so the comparison checks order as well as content. The table also holds
// PATH, proxy settings and LD_PRELOAD, which must not come through, and an instance id of this
// process's own, which must give way to the one passed in.
TEST(ToolViewerEnvironment, IsExactlyTheListInItsOrder) {
  const EnvironmentList all =
      tool_viewer_environment(environment_table({{"HOME", "/home/me"},
                                                 {"USER", "me"},
                                                 {"LANG", "de_DE.UTF-8"},
                                                 {"LC_ALL", ""},
                                                 {"TMPDIR", "/tmp"},
                                                 {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                                 {"XDG_DATA_DIRS", "/usr/share"},
                                                 {"XDG_CONFIG_DIRS", "/etc/xdg"},
                                                 {"DISPLAY", ":1"},
                                                 {"WAYLAND_DISPLAY", "wayland-0"},
                                                 {"XAUTHORITY", "/home/me/.Xauthority"},
                                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                                                 {"PATH", "/usr/bin"},
                                                 {"http_proxy", "http://proxy:3128"},
                                                 {"HTTPS_PROXY", "http://proxy:3128"},
                                                 {"LD_PRELOAD", "x.so"},
                                                 {"ORLIX_TOOL_INSTANCE", "ffffffffffffffffffffffffffffffff"}}),
                              "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(all, (EnvironmentList{{"HOME", "/home/me"},
                                  {"USER", "me"},
                                  {"LANG", "de_DE.UTF-8"},
                                  {"LC_ALL", ""},  // set, if empty: copied
                                  {"TMPDIR", "/tmp"},
                                  {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                  {"XDG_DATA_DIRS", "/usr/share"},
                                  {"XDG_CONFIG_DIRS", "/etc/xdg"},
                                  {"DISPLAY", ":1"},
                                  {"WAYLAND_DISPLAY", "wayland-0"},
                                  {"XAUTHORITY", "/home/me/.Xauthority"},
                                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                                  {"ORLIX_TOOL_INSTANCE", "0123456789abcdef0123456789abcdef"}}));

  // With no session bus the viewer must not start one of its own.
  EXPECT_EQ(tool_viewer_environment(environment_table({}), "0123456789abcdef0123456789abcdef"),
            (EnvironmentList{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                             {"ORLIX_TOOL_INSTANCE", "0123456789abcdef0123456789abcdef"}}));
}

TEST_F(Launcher, ALaunchThatFailsLeavesNoProfileFolder) {
  ToolLauncher refused = launcher();
  // One byte over the limit, the smallest size that is refused.
  auto too_large = launch_isolated_tool_viewer(refused, std::string(kToolSizeLimit + 1, 'x'));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().message, kToolTooLarge);
  EXPECT_FALSE(fs::exists(base()));  // refused before anything was touched

  ToolLauncher missing_program = launcher();
  // Here the launch gets as far as the spawn, so a profile folder has already been made and must
  // be removed again. Error 2 is ENOENT, no such file. The base folder itself may remain, so only
  // its contents are checked.
  missing_program.program = temp_ / "no-such-program";
  auto not_started = launch_isolated_tool_viewer(missing_program, "#fake-viewer\n");
  ASSERT_FALSE(not_started);
  EXPECT_NE(not_started.error().message.find("(os error 2)"), std::string::npos) << not_started.error().message;
  EXPECT_THAT(profiles_in(base()), IsEmpty());
}

// The leader dies alone (a crash, a kill from outside): the launcher sees
// its end, ends the rest of its group and reaps it; nothing of it remains.
TEST_F(Launcher, ALeaderKilledAloneTakesItsWholeGroupWithIt) {
  auto launched = launch_isolated_tool_viewer(launcher(), "#fake-viewer children=2 wait\n");
  ASSERT_TRUE(launched) << launched.error().message;
  const int leader = launched->process.id();
  // The process ids of the two children are known only from the record, so it has to be complete
  // before it is read.
  ASSERT_TRUE(recorded(leader));
  const Record record = read_record(temp_.path(), leader);
  ASSERT_EQ(record.children.size(), 2u);
  std::vector<platform::UniqueFd> members;
  for (int pid : record.children) {
    // Opened while the children still run: a pidfd keeps referring to the same process, whereas a
    // bare number could be reused after its end.
    members.emplace_back(::pidfd_open(pid, 0));
    ASSERT_TRUE(members.back().valid());
  }
  platform::UniqueFd leader_fd(::pidfd_open(leader, 0));
  ToolChildren children;
  (*children.list.lock())->push_back(std::move(*launched));

  reap_tool_viewers(children, launcher().root, launcher().show);
  EXPECT_EQ((*children.list.lock())->size(), 1u);  // running: left alone

  ASSERT_EQ(::kill(leader, SIGKILL), 0);
  // kill returns before the process has ended. Without this wait the second reap could still find
  // the leader running and leave it in the list.
  ASSERT_TRUE(ends_within(leader_fd.get(), kPatience));
  reap_tool_viewers(children, launcher().root, launcher().show);
  EXPECT_THAT(**children.list.lock(), IsEmpty());
  for (const platform::UniqueFd& member : members) EXPECT_TRUE(ends_within(member.get(), kPatience));
  EXPECT_THAT(*platform::ProcessGroupJob::for_group(leader)->members(), IsEmpty());
  EXPECT_THAT(profiles_in(base()), IsEmpty());
  EXPECT_THAT(shown(), IsEmpty());  // a signal is no exit code with a message
}

TEST_F(Launcher, ThePoisonedListOpensNothingAndReapsNothing) {
  ToolChildren children;
  {
    // The inner block ends this lock before open_tool_files locks the same list.
    auto list = children.list.lock();
    list->poison();
  }
  open_tool_files(children, launcher(), std::vector<std::string>{"exit=0", "exit=0"}, "/");
  // Two paths but one message, since the lock is tried once for the batch and not once per path.
  EXPECT_THAT(shown(), ElementsAre(kToolsUnavailable));
  EXPECT_FALSE(fs::exists(base()));
}

TEST_F(Launcher, ReadFailuresAndTheFourViewerLimitAreSaidInOrder) {
  ToolChildren children;
  // A file that cannot be read does not end the batch: the two paths after "missing-1" still
  // start, which makes three viewers.
  open_tool_files(children, launcher(), std::vector<std::string>{"wait", "missing-1", "wait", "wait"}, "/");
  EXPECT_THAT(shown(), ElementsAre("The tool file is missing."));
  // Three viewers run: the first file makes a fourth, the second gets the
  // one message, the third is skipped without one of its own.
  open_tool_files(children, launcher(), std::vector<std::string>{"wait", "missing-2", "wait"}, "/");
  // The limit is tested before the file is read, so "missing-2" produces no read failure.
  EXPECT_THAT(shown(), ElementsAre("The tool file is missing.", kFourToolsOpen));

  // Moves the viewers out under a lock that lasts for this statement only; from here on the test
  // owns them.
  std::vector<ToolChild> started = std::move(**children.list.lock());
  ASSERT_EQ(started.size(), 4u);
  for (ToolChild& child : started) ASSERT_TRUE(child.process.kill_group());
  wait_for_tool_viewers(std::move(started), launcher());
  // The viewers were ended by a signal, which has no stop message, so nothing is added.
  EXPECT_THAT(shown(), ElementsAre("The tool file is missing.", kFourToolsOpen));
  EXPECT_THAT(profiles_in(base()), IsEmpty());
}

TEST_F(Launcher, TheWaiterShowsTheStopMessagesOfTheViewersThatEnded) {
  ToolChildren children;
  open_tool_files(children, launcher(), std::vector<std::string>{"exit=125", "exit=0", "exit=127", "exit=3"},
                  "/");
  std::vector<ToolChild> started = std::move(**children.list.lock());
  // Ended viewers are reaped only at the start of a batch, so all four are still listed even if
  // some have already exited.
  ASSERT_EQ(started.size(), 4u);
  wait_for_tool_viewers(std::move(started), launcher());
  // Codes 0 and 3 are silent. The viewers may end in any order, so the order of the messages is
  // not fixed.
  EXPECT_THAT(shown(), UnorderedElementsAre(kStoppedMemoryLimit, kStoppedBrowserFailed));
  EXPECT_THAT(profiles_in(base()), IsEmpty());
}

TEST(ToolStopMessage, OnlyTheFourSupervisionCodesHaveOne) {
  using platform::ExitStatus;
  EXPECT_EQ(tool_stop_message(ExitStatus::exited(124)), kStoppedUnresponsive);
  EXPECT_EQ(tool_stop_message(ExitStatus::exited(125)), kStoppedMemoryLimit);
  EXPECT_EQ(tool_stop_message(ExitStatus::exited(126)), kStoppedIsolationLost);
  EXPECT_EQ(tool_stop_message(ExitStatus::exited(127)), kStoppedBrowserFailed);
  // 123 and 128 lie just outside the range 124 to 127, and 101 is the program's own fatal exit
  // code.
  for (int silent : {0, 1, 101, 123, 128}) EXPECT_EQ(tool_stop_message(ExitStatus::exited(silent)), std::nullopt);
  EXPECT_EQ(tool_stop_message(ExitStatus::signalled(SIGKILL)), std::nullopt);
  // A signal numbered 124 must not be mistaken for exit code 124.
  EXPECT_EQ(tool_stop_message(ExitStatus::signalled(124)), std::nullopt);
}

}  // namespace
}  // namespace orlix::tool
