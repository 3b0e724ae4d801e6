// The real ToolViewers seam through the program's entry and assembly: a
// tools-only start through run_app, and the main application on the
// headless backend, with the fake viewer as the program started in the
// viewer mode and every message box recorded.
#include "app/tool_launcher/tool_viewers.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/context/app_context.hpp"
#include "app/shell/run_app.hpp"
#include "app/testing/shell_harness.hpp"
#include "core/files/file_error.hpp"
#include "core/shell/launch_arguments.hpp"
#include "core/shell/origin.hpp"
#include "core/tool/tool_children.hpp"
#include "core/tool/tool_launcher.hpp"
#include "core/tool/tool_opener.hpp"
#include "core/tool/tool_slots.hpp"
#include "platform/fault_injecting_files.hpp"
#include "platform/pidfd_compat_posix.hpp"
#include "platform/process.hpp"
#include "testing/environment_table.hpp"
#include "testing/file_wait.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app {
namespace {

namespace fs = std::filesystem;
using orlix::testing::environment_table;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ShellHarness;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

constexpr auto kPatience = std::chrono::seconds(30);

// Tests here kill viewers whose input may still be being written. Writing to a pipe with no reader
// raises SIGPIPE, which by default would end the whole test program; ignored, it turns into a
// write error the writer can handle.
class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { platform::ignore_sigpipe(); }
};
[[maybe_unused]] const auto* const kSigpipe = ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

// Every message box, in order; a held box blocks its caller until released.
class RecordedMessages final : public fw::Dialogs {
 public:
  base::Result<std::optional<fw::PickedFolder>> pick_folder(const fw::FolderPickOptions&) override {
    return base::fail("not in these tests");
  }
  base::Result<std::optional<std::string>> save_file(const fw::SaveOptions&) override {
    return base::fail("not in these tests");
  }
  // Plays a modal box: notes it, wakes wait_for, then blocks while held. The count of boxes is
  // read again at each wake-up, so after hold() one box goes on after one release, but two boxes
  // waiting together both stay until the second release. The event is noted on arrival, not when
  // the box is answered.
  base::Result<fw::MessageAnswer> message(const fw::MessageOptions& options) override {
    std::unique_lock lock(mutex_);
    boxes_.push_back(options);
    if (events_ != nullptr) events_->push_back("message");
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_ || released_ >= boxes_.size(); });
    return fw::MessageAnswer::ok;
  }

  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& box : boxes_) out.push_back(box.text);
    return out;
  }
  std::vector<fw::MessageOptions> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return boxes_.size() >= count; });
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release_one() {
    std::lock_guard lock(mutex_);
    // Counted, not just signalled, so a release given before its box appears is not lost.
    ++released_;
    changed_.notify_all();
  }
  // Where "message" is noted beside the test's own events (under the lock).
  void note_in(std::vector<std::string>* events) {
    // The vector belongs to the test and must outlive every later message() and note() call.
    std::lock_guard lock(mutex_);
    events_ = events;
  }
  void note(std::string event) {
    std::lock_guard lock(mutex_);
    if (events_ != nullptr) events_->push_back(std::move(event));
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<fw::MessageOptions> boxes_;
  bool hold_ = false;
  std::size_t released_ = 0;
  std::vector<std::string>* events_ = nullptr;
};

// Steps the reaper by hand: it parks after every pass until the test lets
// one more pass run. step() returns once a whole pass that began after the
// call has ended.
class ReaperGate {
 public:
  // Called by the reaper at the end of a pass. After the first pass passes_ is 1 and allowed_
  // still 1, so it waits for allowed_ to reach 2; step() sets that, the second pass runs and the
  // next call parks with passes_ at 2.
  void pause() {
    std::unique_lock lock(mutex_);
    ++passes_;
    parked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return closed_ || allowed_ >= passes_ + 1; });
    parked_ = false;
  }
  void step() {
    std::unique_lock lock(mutex_);
    // Waiting for the park first matters: a pass already under way may have looked before the
    // test's change, so it must not count as the step.
    ASSERT_TRUE(changed_.wait_for(lock, kPatience, [&] { return parked_; }));
    const std::size_t target = passes_ + 1;
    allowed_ = target;
    changed_.notify_all();
    // parked_ alone would not do, as it stays true until the reaper wakes; the higher pass count
    // shows that a new pass has ended.
    ASSERT_TRUE(changed_.wait_for(lock, kPatience, [&] { return passes_ >= target && parked_; }));
  }
  // Waits until the reaper sits between two passes, holding no state.
  void wait_parked() {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return parked_; }));
  }
  void close() {
    std::lock_guard lock(mutex_);
    // Stays set, so the reaper is not held at this or later pauses and its thread can finish.
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t passes_ = 0;
  std::size_t allowed_ = 1;
  bool parked_ = false;
  bool closed_ = false;
};

// One viewer's own report: args starts with the program path, and bytes is how much of the tool
// file it read from its input.
struct Record {
  int pid = 0;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::uint64_t bytes = 0;
};

// What the fake viewers recorded, in no particular order.
std::vector<Record> records_in(const std::string& folder) {
  std::vector<Record> records;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("fake-viewer-") || !name.ends_with(".txt")) continue;
    // The prefix is twelve characters long and stoi stops at the dot: "fake-viewer-4242.txt" gives
    // "4242.txt" and then 4242.
    Record record{.pid = std::stoi(name.substr(12)), .args = {}, .env = {}, .bytes = 0};
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("arg ")) record.args.push_back(line.substr(4));
      if (line.starts_with("env ")) record.env.push_back(line.substr(4));
      if (line.starts_with("bytes ")) record.bytes = std::stoull(line.substr(6));
    }
    records.push_back(std::move(record));
  }
  return records;
}

bool ends_within(int pid, std::chrono::milliseconds timeout) {
  // A pidfd becomes readable when its process ends, even if nobody has reaped it yet. Once it is
  // reaped the open fails with ESRCH, which also counts as ended. Nothing is reaped here, so the
  // reaper under test still finds the exit status. A timeout of zero asks about this moment.
  platform::UniqueFd fd(::pidfd_open(pid, 0));
  if (!fd) return errno == ESRCH;
  pollfd p{.fd = fd.get(), .events = POLLIN, .revents = 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

// Runs real child processes from a fake viewer program, with the tool files, the profile folders
// and the viewers' records in one temporary folder. After its first pass the reaper moves when
// gate_ lets it, so a test can first make sure that a viewer has ended and then let a pass look at
// it.
class ToolViewersTest : public ::testing::Test {
 protected:
  ~ToolViewersTest() override {
    // The application goes first, while the reaper is parked, so the reaper
    // finds its state gone once the gate lets it go on.
    if (shell_.run) gate_->wait_parked();
    shell_.run.reset();
    gate_->close();
  }

  std::shared_ptr<DesktopToolViewers> tools(std::string temp_folder) {
    // PATH and https_proxy are there to be held back from viewers. owner_gone says yes to
    // everyone, so a sweep treats a leftover profile folder as abandoned, whatever its owner.pid
    // says. With no uid the real user's number is used, which base() relies on.
    return make_tool_viewers({.program = ORLIX_FAKE_VIEWER,
                              .files = &files_,
                              .env = environment_table({{"TMPDIR", std::move(temp_folder)},
                                                        {"HOME", "/home/tester"},
                                                        {"LANG", "C.UTF-8"},
                                                        {"DISPLAY", ":7"},
                                                        {"PATH", "/usr/bin:/bin"},
                                                        {"https_proxy", "http://proxy.example:3128"}}),
                              .uid = std::nullopt,
                              .owner_gone = [](std::uint32_t) { return true; },
                              .reaper_pause = [gate = gate_] { gate->pause(); },
                              .diagnostics = stderr});
  }

  // A tool file whose first line scripts the fake viewer.
  std::string tool_file(const std::string& name, std::string_view script, std::size_t padding = 0) {
    // The script line counts towards the size the viewer reports: "wait" gives 13 + 4 + 1 = 18
    // bytes, plus the padding.
    const std::string path = temp_ / name;
    std::ofstream(path, std::ios::binary) << "#fake-viewer " << script << "\n" << std::string(padding, '.');
    return path;
  }

  std::string base() const { return temp_ / ("orlix-tools-" + std::to_string(::getuid())); }
  std::vector<std::string> profiles() const {
    std::vector<std::string> names;
    // The iterator throws when the folder does not exist, so this is for use after a launch or a
    // test has made it.
    for (const auto& entry : fs::directory_iterator(base())) names.push_back(entry.path().filename().string());
    return names;
  }

  // The first start of the main application with these arguments.
  void start(std::vector<std::string> argv) {
    // Repeats the steps of ShellHarness::start, whose options have no place for other dialogs, and
    // fills the harness's own run so that app() and the teardown work as usual.
    auto context = build_app_context(fw::EmbeddedPages{});
    ASSERT_TRUE(context);
    Seams seams = shell_.fakes.seams();
    seams.tools = tools(temp_.path());
    PlatformParts parts = shell_.platform();
    parts.dialogs = messages_;
    fw::AppBuilder builder = main_app_builder({.seams = seams,
                                               .platform = parts,
                                               .argv = argv,
                                               .arguments = shell::classify_arguments(argv),
                                               .working_folder = temp_.path(),
                                               .origin = *shell::normalize_origin(testing::kTestOrigin),
                                               .diagnostics = stderr});
    shell_.run.emplace(std::move(builder), std::move(*context), shell_.backend);
    ASSERT_TRUE(shell_.run->started());
    shell_.backend->wait_until_started();
  }

  // A tools-only start of the program with these arguments; its exit code.
  int run_tools_only(std::vector<std::string> argv, std::string temp_folder) {
    ShellHarness program;  // never started: a tools-only start builds nothing
    Seams seams = program.fakes.seams();
    seams.tools = tools(std::move(temp_folder));
    PlatformParts parts = program.platform();
    parts.dialogs = messages_;
    return run_app({.argv = std::move(argv),
                    .origin_text = std::string(testing::kTestOrigin),
                    .working_folder = temp_.path(),
                    .pages = {},
                    .seams = seams,
                    .platform = parts,
                    .make_backend = {},
                    .runtime = std::nullopt,
                    .diagnostics = stderr});
  }

  // What the first `count` fake viewers recorded, once they all have (or
  // what there is when patience runs out).
  std::vector<Record> wait_for_records(std::size_t count) const {
    // The condition refills records on each look, so the last look is what is returned, complete
    // or not; callers check the size.
    std::vector<Record> records;
    (void)orlix::testing::wait_in_folder(
        temp_.path(), [&] { return (records = records_in(temp_.path())).size() >= count; }, kPatience);
    return records;
  }

  // The viewers the main application keeps, by process id.
  std::vector<int> live_viewers() {
    std::vector<int> pids;
    auto children = shell_.app().try_state<tool::ToolChildren>();
    if (!children) return pids;
    auto list = children->list.lock();
    // Process ids are copied out under the lock; the entries themselves belong to the application,
    // and the reaper may remove them.
    for (const tool::ToolChild& child : **list) pids.push_back(child.process.id());
    return pids;
  }

  // Shared with the pause callback, as the reaper may still be inside pause() when the fixture is
  // destroyed.
  std::shared_ptr<ReaperGate> gate_ = std::make_shared<ReaperGate>();
  orlix::testing::TempFolder temp_;
  platform::FaultInjectingFiles files_{platform::system_files()};
  std::shared_ptr<RecordedMessages> messages_ = std::make_shared<RecordedMessages>();
  ShellHarness shell_;
};

TEST_F(ToolViewersTest, FiveToolFilesStartFourViewersAndTheFifthIsNeverRead) {
  std::vector<std::string> argv{"orlix"};
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    argv.push_back(tool_file(name + std::string(".orlixtool"), "wait"));
  }
  start(argv);

  // The files are opened during set-up, so the list is complete as soon as start() returns.
  const std::vector<int> viewers = live_viewers();
  ASSERT_EQ(viewers.size(), 4u);
  EXPECT_THAT(messages_->texts(), ElementsAre(tool::kFourToolsOpen));
  const auto box = messages_->boxes().front();
  EXPECT_EQ(box.title, "Orlix Desktop");
  EXPECT_EQ(box.kind, fw::MessageKind::error);
  EXPECT_EQ(box.buttons, fw::MessageButtons::ok);
  EXPECT_EQ(box.parent_label, "");
  // The fifth file must not even be looked at: its name appears in no logged file call.
  for (const platform::FileCall& call : files_.log()) EXPECT_EQ(call.path.find("e.orlixtool"), std::string::npos);
  EXPECT_EQ(profiles().size(), 4u);

  // A negative id signals the whole process group, which works because a viewer leads a group of
  // its own.
  for (int pid : viewers) ASSERT_EQ(::kill(-pid, SIGKILL), 0);
  for (int pid : viewers) ASSERT_TRUE(ends_within(pid, kPatience));
  gate_->step();
  EXPECT_THAT(live_viewers(), IsEmpty());
  EXPECT_THAT(profiles(), IsEmpty());
  EXPECT_EQ(messages_->texts().size(), 1u);  // ended by a signal: silent
}

TEST_F(ToolViewersTest, AToolOfTheSizeLimitIsHandedOverWholeAndOneByteMoreIsRefused) {
  const std::string largest = tool_file("largest.orlixtool", "exit=0");
  const std::string larger = tool_file("larger.orlixtool", "exit=0");
  // Sparse: the viewer reads every byte, the disk holds almost none.
  fs::resize_file(largest, tool::kToolSizeLimit);
  fs::resize_file(larger, tool::kToolSizeLimit + 1);

  EXPECT_EQ(run_tools_only({"orlix", largest, larger}, temp_.path()), 0);
  const std::vector<Record> records = records_in(temp_.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytes, tool::kToolSizeLimit);
  EXPECT_THAT(messages_->texts(), ElementsAre(files::kTypeLimitMessage));
  EXPECT_THAT(profiles(), IsEmpty());
}

TEST_F(ToolViewersTest, AViewerGetsTheViewerSwitchAndExactlyTheListedEnvironment) {
  // owner-pid: the viewer writes into the profile folder named by its
  // instance, so it exists before the viewer starts.
  EXPECT_EQ(run_tools_only({"orlix", tool_file("beam.orlixtool", "owner-pid exit=0")}, temp_.path()), 0);
  const std::vector<Record> records = records_in(temp_.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0].args, ElementsAre(ORLIX_FAKE_VIEWER, std::string(kToolViewerSwitch)));
  std::string instance;
  for (const std::string& entry : records[0].env) {
    // The name and its equals sign take 20 characters; the rest is the instance, which with the
    // prefix must form a valid profile folder name.
    if (entry.starts_with("ORLIX_TOOL_INSTANCE=")) instance = entry.substr(20);
  }
  EXPECT_TRUE(tool::is_tool_profile_name(std::string(tool::kToolProfilePrefix) + instance)) << instance;
  // Matched exactly, so a variable added to the viewers' environment fails here, as PATH or
  // https_proxy from tools() would. The bus address comes from the launching side and is not
  // copied: the table has none.
  EXPECT_THAT(records[0].env,
              UnorderedElementsAreArray({"TMPDIR=" + temp_.path(), std::string("HOME=/home/tester"),
                                         std::string("LANG=C.UTF-8"), std::string("DISPLAY=:7"),
                                         std::string("DBUS_SESSION_BUS_ADDRESS=disabled:"),
                                         "ORLIX_TOOL_INSTANCE=" + instance}));
  EXPECT_THAT(messages_->texts(), IsEmpty());
  EXPECT_THAT(profiles(), IsEmpty());  // removed once the viewer had ended
}

TEST_F(ToolViewersTest, AViewerThatDoesNotReadDoesNotHoldTheStartUp) {
  // Far more than a pipe holds, to a viewer that reads only its first line.
  start({"orlix", tool_file("slow.orlixtool", "stop-reading", 4 << 20)});
  // The padding of 4 MiB stays mostly unread, so getting here at all shows that start() does not
  // wait for the write to finish.
  const std::vector<int> viewers = live_viewers();
  ASSERT_EQ(viewers.size(), 1u);
  ASSERT_EQ(wait_for_records(1).size(), 1u);
  EXPECT_EQ(records_in(temp_.path())[0].bytes, std::string("#fake-viewer stop-reading\n").size());

  ASSERT_EQ(::kill(-viewers[0], SIGKILL), 0);  // the writer then finds its pipe broken
  ASSERT_TRUE(ends_within(viewers[0], kPatience));
  gate_->step();
  EXPECT_THAT(live_viewers(), IsEmpty());
}

TEST_F(ToolViewersTest, TheReaperSaysAn124OnceAndA0Never) {
  start({"orlix", tool_file("hung.orlixtool", "exit=124"), tool_file("closed.orlixtool", "exit=0")});
  // The reaper's first pass, right after set-up, may already have reaped
  // either; the records name both.
  const std::vector<Record> records = wait_for_records(2);
  ASSERT_EQ(records.size(), 2u);
  // Both have to be over before the step, so that its pass finds them. A viewer the first pass has
  // already reaped counts as ended too.
  for (const Record& record : records) ASSERT_TRUE(ends_within(record.pid, kPatience));

  gate_->step();
  EXPECT_THAT(messages_->texts(), ElementsAre(tool::kStoppedUnresponsive));
  EXPECT_THAT(live_viewers(), IsEmpty());
  EXPECT_THAT(profiles(), IsEmpty());
  // A second pass must find nothing left to report, which shows that a reaped viewer does not stay
  // listed after its message.
  gate_->step();
  EXPECT_THAT(messages_->texts(), ElementsAre(tool::kStoppedUnresponsive));
}

TEST_F(ToolViewersTest, TwoViewersEndingTogetherBothSayWhy) {
  start({"orlix", tool_file("hung.orlixtool", "exit=124"), tool_file("heavy.orlixtool", "exit=125")});
  const std::vector<Record> records = wait_for_records(2);
  ASSERT_EQ(records.size(), 2u);
  for (const Record& record : records) ASSERT_TRUE(ends_within(record.pid, kPatience));

  gate_->step();
  EXPECT_THAT(messages_->texts(), UnorderedElementsAre(tool::kStoppedUnresponsive, tool::kStoppedMemoryLimit));
  EXPECT_THAT(live_viewers(), IsEmpty());
}

TEST_F(ToolViewersTest, AToolFileHandedOverIsReadFromTheLaterStartsFolder) {
  start({"orlix"});
  fs::create_directory(temp_ / "later");
  // Written into the later folder alone. The bare name handed over does not exist in the first
  // start's folder, so a lookup there would find no file and start no viewer.
  tool_file("later/beam.orlixtool", "wait");
  auto channel = shell_.hub->channel();
  // The claim gives false because the running application holds the instance already; this channel
  // plays the second start.
  ASSERT_FALSE(channel->claim([](auto, auto, auto) {}).value());
  ASSERT_TRUE(channel->hand_over({"orlix", "beam.orlixtool"}, temp_ / "later"));

  const std::vector<Record> records = wait_for_records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytes, std::string("#fake-viewer wait\n").size());
  EXPECT_THAT(live_viewers(), ElementsAre(records[0].pid));
  EXPECT_THAT(messages_->texts(), IsEmpty());
  ASSERT_EQ(::kill(-records[0].pid, SIGKILL), 0);
}

// The viewers outlive the application that started them; their profile
// folders go with a later launch once their owners are gone.
TEST_F(ToolViewersTest, ViewersGoOnAfterTheApplicationQuitsAndALaterLaunchTidiesUp) {
  start({"orlix", tool_file("stay.orlixtool", "owner-pid wait")});
  const std::vector<Record> records = wait_for_records(1);
  ASSERT_EQ(records.size(), 1u);
  const int viewer = records[0].pid;

  // A pass under way could still hold application state; between passes the reset below really
  // ends the application.
  gate_->wait_parked();
  shell_.run.reset();
  EXPECT_FALSE(ends_within(viewer, std::chrono::milliseconds(0)));
  ASSERT_EQ(profiles().size(), 1u);

  ASSERT_EQ(::kill(-viewer, SIGKILL), 0);
  ASSERT_EQ(::waitpid(viewer, nullptr, 0), viewer);  // ours still: nobody else reaps it
  // This launch sweeps the folder left by the killed viewer and removes its own viewer's folder
  // after the wait, so none remain.
  EXPECT_EQ(run_tools_only({"orlix", tool_file("next.orlixtool", "exit=0")}, temp_.path()), 0);
  EXPECT_THAT(profiles(), IsEmpty());
  EXPECT_THAT(messages_->texts(), IsEmpty());
}

TEST_F(ToolViewersTest, AToolsOnlyStartEndsAfterItsLastViewerAndItsMessage) {
  std::vector<std::string> events;
  messages_->note_in(&events);
  // Keeps the first box unanswered, so the start is stuck in its message while the test looks
  // around.
  messages_->hold();
  const std::string hung = tool_file("hung.orlixtool", "exit=124");
  const std::string open = tool_file("open.orlixtool", "wait", 10);
  std::thread program([&] {
    EXPECT_EQ(run_tools_only({"orlix", hung, open}, temp_.path()), 0);
    messages_->note("returned");
  });

  ASSERT_TRUE(messages_->wait_for(1));
  EXPECT_THAT(messages_->texts(), ElementsAre(tool::kStoppedUnresponsive));
  const std::vector<Record> records = wait_for_records(2);
  ASSERT_EQ(records.size(), 2u);
  // Told apart by size: the hung file is 22 bytes, the open one 18 plus 10 of padding, 28.
  const Record& still_open = records[0].bytes > records[1].bytes ? records[0] : records[1];
  // One release is enough, as the viewer killed next ends by a signal and shows no box.
  messages_->release_one();
  // The start goes on waiting for the viewer that is still open.
  ASSERT_EQ(::kill(-still_open.pid, SIGKILL), 0);
  program.join();

  EXPECT_THAT(events, ElementsAre("message", "returned"));
  EXPECT_TRUE(ends_within(still_open.pid, std::chrono::milliseconds(0)));
  EXPECT_THAT(profiles(), IsEmpty());
}

TEST_F(ToolViewersTest, ATemporaryFolderBelowALinkIsNeitherSweptNorUsed) {
  fs::create_directory(temp_ / "real");
  fs::create_directory_symlink(temp_ / "real", temp_ / "linked");
  const std::string stale =
      temp_ / ("real/orlix-tools-" + std::to_string(::getuid()) + "/orlix-tool-0123456789abcdef0123456789abcdef");
  // owner_gone says yes, so this folder would be swept if the link were followed; it survives
  // because the launch refuses a temporary folder reached through a link.
  fs::create_directories(stale);
  std::ofstream(stale + "/owner.pid") << "42";

  EXPECT_EQ(run_tools_only({"orlix", tool_file("beam.orlixtool", "exit=0")}, temp_ / "linked"), 0);
  EXPECT_THAT(messages_->texts(), ElementsAre(tool::kToolCouldNotStart));
  EXPECT_TRUE(fs::exists(stale + "/owner.pid"));
  EXPECT_THAT(records_in(temp_.path()), IsEmpty());
}

TEST_F(ToolViewersTest, AStaleProfileFolderGoesWithTheNextLaunch) {
  const std::string stale = base() + "/orlix-tool-0123456789abcdef0123456789abcdef";
  // The nested folder makes sure that removal goes through the whole tree.
  fs::create_directories(stale + "/cache");
  std::ofstream(stale + "/owner.pid") << "42";
  EXPECT_EQ(run_tools_only({"orlix", tool_file("beam.orlixtool", "exit=0")}, temp_.path()), 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_THAT(messages_->texts(), IsEmpty());
}

}  // namespace
}  // namespace orlix::app
