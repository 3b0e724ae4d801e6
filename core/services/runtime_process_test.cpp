// A RuntimeProcess with real Node.js workers (testing/fake_programs/
// services_worker.cjs) inside real jobs. Limits are shortened where a test
// would otherwise wait for 45 seconds.

#include "core/services/runtime_process.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/services/reply_wait.hpp"
#include "core/services/testing_worker.hpp"
#include "platform/pidfd_compat_posix.hpp"
#include "platform/process.hpp"
#include "testing/process_alive.hpp"

namespace orlix::services {
namespace {

using namespace std::chrono_literals;
using testing::WorkerBundle;

// Each test owns its WorkerBundle, whose JSON scenario scripts the worker. The bundle goes to
// spawn by reference because the tests go on reading its records (starts, received frames, pids)
// while the worker runs and after it has ended.
class RuntimeProcessTest : public ::testing::Test {
 protected:
  // A write to a pipe whose reading end is closed raises SIGPIPE, which by default ends the whole
  // test program. With the signal ignored the write returns an error instead, which the
  // closed-input test relies on.
  static void SetUpTestSuite() { platform::ignore_sigpipe(); }

  RuntimeProcess spawn(WorkerBundle& bundle, EnvironmentMap env = {}, RuntimeOptions options = WorkerBundle::runtime_options()) {
    bundle.write();
    auto runtime = RuntimeProcess::spawn(bundle.root(), std::move(env), options);
    // An ASSERT cannot stand here, since it returns without a value and this helper returns a
    // RuntimeProcess.
    EXPECT_TRUE(runtime.has_value()) << runtime.error().message;
    return std::move(*runtime);
  }
};

TEST_F(RuntimeProcessTest, ExchangesFramesAndSeesExactlyItsEnvironment) {
  WorkerBundle bundle;
  // The root passed in is wrong on purpose: the check of the worker's environment below expects
  // the resolved bundle root in its place, while TEMP must come through unchanged.
  RuntimeProcess runtime = spawn(bundle, {{"TEMP", "/t"}, {"ORLIX_DESKTOP_RUNTIME_ROOT", "/elsewhere"}});
  ASSERT_TRUE(runtime.write_control_frame(bootstrap_frame(), 10s).has_value());
  const auto reply = runtime.wait_reply(60s);
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ((*reply)["id"], "bootstrap");
  EXPECT_EQ((*reply)["status"]["state"], "ready");

  const auto starts = bundle.record("start");
  ASSERT_EQ(starts.size(), 1u);
  char resolved[4096];
  // The worker is started with the resolved root, so a temporary folder reached through a symbolic
  // link would not compare equal without this step.
  ASSERT_NE(::realpath(bundle.root().c_str(), resolved), nullptr);
  // Comparing the whole object also catches a variable that leaks in from the environment of the
  // test program itself.
  EXPECT_EQ(starts[0]["env"], (nlohmann::json{{"ORLIX_DESKTOP_RUNTIME_ROOT", resolved}, {"TEMP", "/t"}}));
  EXPECT_EQ(starts[0]["argv"][1], std::string(resolved) + "/worker/desktop-worker.cjs");
  EXPECT_EQ(bundle.frames_received(), (std::vector<std::string>{R"({"protocolVersion":1,"id":"bootstrap","op":"bootstrap"})"}));

  EXPECT_TRUE(runtime.runtime_running());
  // True needs a worker that answers the stop frame and reports that it drained; StopOutcomes goes
  // through ways to get false.
  EXPECT_TRUE(runtime.stop_runtime());
  EXPECT_FALSE(runtime.runtime_running());
  EXPECT_FALSE(runtime.stop_runtime()) << "a second stop does nothing";
  EXPECT_EQ(bundle.frames_received().size(), 2u) << "the stop frame goes out once";
}

TEST_F(RuntimeProcessTest, StopOutcomes) {
  {
    // Exit code 0 alone does not make a stop successful: the reply says drained is false, and that
    // decides.
    WorkerBundle bundle(R"({"ops": {"stop": [{"reply": {"drained": false}}, {"exit": 0}]}})");
    RuntimeProcess runtime = spawn(bundle);
    EXPECT_FALSE(runtime.stop_runtime()) << "not drained";
  }
  {
    WorkerBundle bundle(R"({"onStart": [{"exit": 3}]})");
    RuntimeProcess runtime = spawn(bundle);
    // Waiting for the exit text first makes sure the worker's end has been noticed, so the stop
    // below meets a worker that is already gone rather than one about to go.
    EXPECT_EQ(runtime.wait_reply(60s).error().message, kWorkerExited);
    EXPECT_FALSE(runtime.stop_runtime()) << "already ended";
  }
  {
    // Ignores the stop frame: killed at the (shortened) limit.
    WorkerBundle bundle(R"({"ops": {"stop": [{"hang": true}]}, "exitOnEndOfInput": false})");
    RuntimeOptions options = WorkerBundle::runtime_options();
    options.stop_limit = 300ms;
    RuntimeProcess runtime = spawn(bundle, {}, options);
    // The pid has to be read before the stop, as it is needed to look for the process afterwards.
    // The scenario keeps the worker alive when its input closes, so only a kill can end it.
    const int pid = runtime.worker_id();
    EXPECT_FALSE(runtime.stop_runtime());
    EXPECT_FALSE(orlix::testing::process_alive(pid));
  }
}

TEST_F(RuntimeProcessTest, AHangTimesOutAndIsKilled) {
  WorkerBundle bundle(R"({"ops": {"status": [{"hang": true}], "stop": [{"hang": true}]}, "exitOnEndOfInput": false})");
  RuntimeOptions options = WorkerBundle::runtime_options();
  options.stop_limit = 200ms;
  RuntimeProcess runtime = spawn(bundle, {}, options);
  ASSERT_TRUE(runtime.write_control_frame(status_frame(), 10s).has_value());
  // A timeout leaves the runtime usable: the cancellable wait below times out in its turn instead
  // of reporting an exited worker, and the stop still has a live process to kill.
  EXPECT_EQ(runtime.wait_reply(100ms).error().message, kResponseTimedOut);
  // Nothing changes this word during the test, so the wait that takes it can end only by its time.
  std::atomic<std::uint64_t> word{0};
  EXPECT_EQ(runtime.wait_reply_cancellable(100ms, word, 0).error().message, kResponseTimedOut);
  const int pid = runtime.worker_id();
  EXPECT_FALSE(runtime.stop_runtime());
  EXPECT_FALSE(orlix::testing::process_alive(pid));
}

TEST_F(RuntimeProcessTest, DeathMidFrameIsTheBoundText) {
  // The worker writes the start of a frame with no newline and then exits. The unfinished line is
  // reported with the text for an overlong frame, not with the one for an exited worker.
  WorkerBundle bundle(R"({"ops": {"status": [{"write": "{\"protocolVersion\":1,\"id\":"}, {"exit": 1}]}})");
  RuntimeProcess runtime = spawn(bundle);
  ASSERT_TRUE(runtime.write_control_frame(status_frame(), 10s).has_value());
  EXPECT_EQ(runtime.wait_reply(60s).error().message, kFrameTooLong);
  EXPECT_EQ(runtime.wait_reply(0ms).error().message, kResponseTimedOut) << "the reader has ended";
}

TEST_F(RuntimeProcessTest, BadLinesEndTheReader) {
  // The cases are spliced into a JSON string, hence the double escaping: \\n in C++ is \n in the
  // scenario and a real newline once the worker has parsed it. They are an empty line, a version
  // that is 1.0 instead of the integer 1, and an id given twice.
  const struct {
    const char* write;
    std::string_view want;
  } cases[] = {
      {"\\n", kInvalidFrame},
      {"{\\\"protocolVersion\\\":1.0}\\n", kIncompatibleProtocol},
      {"{\\\"protocolVersion\\\":1,\\\"id\\\":\\\"a\\\",\\\"id\\\":\\\"b\\\"}\\n", kInvalidFrame},
  };
  for (const auto& c : cases) {
    WorkerBundle bundle(std::string(R"({"ops": {"status": [{"write": ")") + c.write + R"("}]}})");
    RuntimeProcess runtime = spawn(bundle);
    ASSERT_TRUE(runtime.write_control_frame(status_frame(), 10s).has_value());
    EXPECT_EQ(runtime.wait_reply(60s).error().message, c.want) << c.write;
    std::atomic<std::uint64_t> word{0};
    // The scenario never tells the worker to exit; this text comes from the reader having ended at
    // the bad line. It must also arrive without waiting for a further frame.
    EXPECT_EQ(runtime.wait_reply_cancellable(10s, word, 0).error().message, kWorkerExited);
  }
}

TEST_F(RuntimeProcessTest, AFloodIsHeldUpNeverDropped) {
  // These two constants must match the count and bytes written in the scenario below, or the
  // bounds and the sequence check no longer fit the flood.
  constexpr int kLines = 1000;
  constexpr int kLineBytes = 4096;
  WorkerBundle bundle(R"({"onStart": [{"flood": {"count": 1000, "bytes": 4096}}]})");
  RuntimeProcess runtime = spawn(bundle);
  const auto first = runtime.wait_reply(60s);
  ASSERT_TRUE(first.has_value());
  // While we hold back, the worker can be at most this far ahead: the queue,
  // the reader's piece, the pipe, and the line it is writing.
  const std::size_t ahead = FrameQueue::kCapacity + 2 + kReaderBufferBytes / kLineBytes + 65536 / kLineBytes + 2;
  // The extra 1 is the frame already taken by the first wait. In the bound, a pipe of 65536 bytes
  // holds 65536 / 4096 = 16 lines.
  EXPECT_LE(bundle.record("flood").size(), 1 + ahead);
  // Guards the check above: should the bound ever grow past 1000, that check would pass even for a
  // worker that was not held up at all.
  EXPECT_LT(bundle.record("flood").size(), static_cast<std::size_t>(kLines));
  // Counting starts at 1 because frame 0 was taken above. Comparing every number finds a lost,
  // repeated or reordered frame.
  for (int seq = 1; seq < kLines; ++seq) {
    const auto frame = runtime.wait_reply(60s);
    ASSERT_TRUE(frame.has_value()) << seq;
    ASSERT_EQ((*frame)["seq"], seq);
  }
  EXPECT_EQ(bundle.record("flood").size(), static_cast<std::size_t>(kLines));
}

TEST_F(RuntimeProcessTest, AStderrFloodIsHarmless) {
  // 4194304 bytes are 4 MiB, far more than a pipe holds, and they are written before the reply. If
  // nobody drained stderr, the worker could block there and the reply would not come.
  WorkerBundle bundle(R"({"ops": {"status": [{"floodStderr": 4194304}, {"reply": {"status": {"state": "unavailable"}}}]}})");
  RuntimeProcess runtime = spawn(bundle);
  ASSERT_TRUE(runtime.write_control_frame(status_frame(), 10s).has_value());
  const auto reply = runtime.wait_reply(60s);
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ((*reply)["status"]["state"], "unavailable");
}

TEST_F(RuntimeProcessTest, AClosedOrFullInputIsThePipeText) {
  // Neither worker can take the stop frame; their release need not wait long.
  RuntimeOptions options = WorkerBundle::runtime_options();
  options.stop_limit = 300ms;
  {
    WorkerBundle bundle(R"({"onStart": [{"closeStdin": true}, {"write": "{\"protocolVersion\":1,\"id\":\"closed\"}\n"}],
                            "exitOnEndOfInput": false})");
    RuntimeProcess runtime = spawn(bundle, {}, options);
    // The worker closes its input before it writes this frame, so once the frame is here the write
    // below cannot race with the closing.
    ASSERT_EQ(runtime.wait_reply(60s).value()["id"], "closed");
    EXPECT_EQ(runtime.write_control_frame(status_frame(), 10s).error().message, kPipeFailed);
  }
  {
    // Reads nothing: a frame bigger than the pipe cannot go out in time.
    WorkerBundle bundle(R"({"onStart": [{"hang": true}], "pauseInput": true})");
    RuntimeProcess runtime = spawn(bundle, {}, options);
    // 300,000 characters do not fit in a default Linux pipe of 65,536 bytes, so the write must
    // stall partway and run into its 200 ms limit.
    Json frame = session_frame(std::string(300'000, 't'));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runtime.write_control_frame(frame, 200ms).error().message, kPipeFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  }
}

TEST_F(RuntimeProcessTest, ADetachedGrandchildEndsWithTheJob) {
  const char* scenario = R"({"onStart": [{"detach": true}, {"write": "{\"protocolVersion\":1,\"id\":\"detached\"}\n"}]})";
  {
    WorkerBundle bundle(scenario);
    RuntimeProcess runtime = spawn(bundle);
    // The frame is written after the grandchild was started, so its arrival means the pid can be
    // looked up in the record.
    ASSERT_EQ(runtime.wait_reply(60s).value()["id"], "detached");
    const int grandchild = bundle.record("detached").at(0)["pid"];
    // Without this check, a grandchild that had died by itself would make the later checks pass
    // for nothing.
    ASSERT_TRUE(orlix::testing::process_alive(grandchild));
    EXPECT_TRUE(runtime.stop_runtime());
    EXPECT_FALSE(orlix::testing::process_alive(grandchild)) << "after stop";
  }
  {
    WorkerBundle bundle(scenario);
    // Declared outside the inner block because the runtime is released at that block's end, and
    // the pid is checked only after that.
    int grandchild = -1;
    {
      RuntimeProcess runtime = spawn(bundle);
      ASSERT_EQ(runtime.wait_reply(60s).value()["id"], "detached");
      grandchild = bundle.record("detached").at(0)["pid"];
      runtime.kill_runtime();
    }
    EXPECT_FALSE(orlix::testing::process_alive(grandchild)) << "after kill and release";
  }
}

// A worker that ends on its stop frame without answering, while a
// grandchild keeps its output open: the stop does not wait out its limit
// for an output that only the job's end can close.
TEST_F(RuntimeProcessTest, AStopDoesNotWaitForAGrandchildThatHoldsTheOutput) {
  WorkerBundle bundle(
      R"({"onStart": [{"detach": "holdingOutput"}, {"write": "{\"protocolVersion\":1,\"id\":\"detached\"}\n"}],
                          "ops": {"stop": [{"exit": 0}]}})");
  RuntimeOptions options = WorkerBundle::runtime_options();
  // A limit of 60 s against the 30 s bound below keeps the two outcomes apart: a stop that waits
  // for the output to close takes at least 60 s and fails the test, even on a slow machine.
  options.stop_limit = 60s;
  RuntimeProcess runtime = spawn(bundle, {}, options);
  ASSERT_EQ(runtime.wait_reply(60s).value()["id"], "detached");
  const int grandchild = bundle.record("detached").at(0)["pid"];
  ASSERT_TRUE(orlix::testing::process_alive(grandchild));

  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(runtime.stop_runtime()) << "it never said it drained";
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s) << "the stop waited out its limit";
  EXPECT_FALSE(orlix::testing::process_alive(grandchild));
}

TEST_F(RuntimeProcessTest, SpawnFailures) {
  WorkerBundle bundle;
  bundle.write();
  RuntimeOptions options = WorkerBundle::runtime_options();
  EXPECT_EQ(RuntimeProcess::spawn(bundle.folder() + "/absent", {}, options).error().message, kResourcesNotLocated);

  // The byte 0xFF cannot occur in UTF-8, yet Linux accepts it in a file name, so the folder exists
  // and only its name is refused.
  const std::string odd = bundle.folder() + "/\xff";
  ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
  EXPECT_EQ(RuntimeProcess::spawn(odd, {}, options).error().message, kRootNotUnicode);

  // A root of 4,086 bytes: its worker script path reaches PATH_MAX.
  std::string deep = bundle.folder();
  // Each round adds 201 bytes, a slash and 200 letters, since one name may have at most 255. The
  // last folder fills the rest: from 3,900 bytes it gets 185 letters and a slash.
  // "/worker/desktop-worker.cjs" adds 26, so the script path has 4,112 bytes against a PATH_MAX of
  // 4,096.
  while (deep.size() + 201 < 4086) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  deep += "/" + std::string(4086 - deep.size() - 1, 'e');
  ASSERT_EQ(deep.size(), 4086u);
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  EXPECT_EQ(RuntimeProcess::spawn(deep, {}, options).error().message, kShorterFolder);

  // A copy, so that the last case below still runs with the working job host.
  RuntimeOptions no_host = options;
  no_host.job_host_program = bundle.folder() + "/no-host";
  EXPECT_EQ(RuntimeProcess::spawn(bundle.root(), {}, no_host).error().message, kJobNotCreated);

  // This case comes last because it damages the bundle. The job host can start here but the
  // Node.js program is gone, which gives a different text from the missing host above.
  ASSERT_EQ(::unlink((bundle.root() + "/node/node").c_str()), 0);
  EXPECT_EQ(RuntimeProcess::spawn(bundle.root(), {}, options).error().message, kWorkerNotStarted);
}

TEST_F(RuntimeProcessTest, AReaderThatCannotStartReleasesTheJob) {
  WorkerBundle bundle(R"({"onStart": [{"detach": true}], "exitOnEndOfInput": false})");
  bundle.write();
  RuntimeOptions options = WorkerBundle::runtime_options();
  // Stands in for a system that is out of threads. The failure arrives when the worker may already
  // be running, so spawn has to clean up a job that no caller will ever hold.
  options.start_reader = [](platform::UniqueFd, platform::PipeReaderOptions)
      -> platform::OsResult<std::unique_ptr<platform::PipeReader>> {
    return platform::fail_os(EAGAIN, "cannot start a reader thread");
  };
  EXPECT_EQ(RuntimeProcess::spawn(bundle.root(), {}, options).error().message, kWorkerNotStarted);
  // Either record may be empty if the worker was killed before it got that far; what counts is
  // that no process that did start is still alive.
  for (const auto& entry : bundle.record("detached")) EXPECT_FALSE(orlix::testing::process_alive(entry["pid"]));
  for (const auto& entry : bundle.record("start")) EXPECT_FALSE(orlix::testing::process_alive(entry["pid"]));
}

}  // namespace
}  // namespace orlix::services
