/*
 * Runs run_once against a real job host with fake programs, and checks compose_run_text on its
 * own. The tests build a LaunchPlan with one of two helpers, steer the fake through environment
 * variables or arguments, and compare the text and code, or the OsError of a run that could not
 * start.
 */
#include "core/supervisor/run_once.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "testing/marked_processes.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::supervisor {
namespace {

// The FAKE_BRIDGE_* variables travel in the plan's environment, so a test picks the fake's
// behaviour without changing the test process's own environment.
LaunchPlan fake_send(shell::ChildEnvironment env, std::vector<std::string> arguments = {"send", "read_nodes"}) {
  return {.program = ORLIX_FAKE_STAAD_BRIDGE,
          .arguments = std::move(arguments),
          .environment = std::move(env),
          .job_host = ORLIX_JOB_HOST};
}

// Takes the program string as it is, so a test can give a full path, a missing one or a bare name
// that spawn_bridge has to look up.
LaunchPlan hosted_program(std::string program, std::vector<std::string> arguments = {}) {
  return {.program = std::move(program), .arguments = std::move(arguments), .job_host = ORLIX_JOB_HOST};
}

TEST(RunOnce, ReportsTheRunsTextAndExitCode) {
  auto run = run_once(fake_send({{"FAKE_BRIDGE_EXIT", "5"}}, {"refresh", "t", "--document", "d 1", ""}));
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->code, 5);
  // The space inside "d 1" and the empty last argument must come back unchanged: arguments are
  // handed over as a list, never joined and split again.
  EXPECT_EQ(nlohmann::json::parse(run->text)["arguments"],
            nlohmann::json::array({"refresh", "t", "--document", "d 1", ""}));

  // A non-zero exit is still a successful run_once: the code is part of the result, not an error.
  auto quiet = run_once(hosted_program(ORLIX_FAKE_EXIT, {"3"}));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(*quiet, (RunOutput{.text = "", .code = 3}));

  // With no standard output, the error text follows without a line feed before it.
  auto said = run_once(hosted_program(ORLIX_FAKE_EXIT, {"0", "only on stderr\n"}));
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, (RunOutput{.text = "only on stderr\n", .code = 0}));
}

TEST(RunOnce, ARunKilledBySignalNGives128PlusN) {
  // Signal 9 must give 137 and signal 15 must give 143.
  for (const int signal : {9, 15}) {
    auto run = run_once(fake_send({{"FAKE_BRIDGE_SIGNAL", std::to_string(signal)}}));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->code, 128 + signal);
  }
}

TEST(RunOnce, NothingTheRunStartedOutlivesIt) {
  testing::TempFolder dir;
  // The folder's path makes the mark this test's own, and child processes inherit the variable, so
  // the grandchild carries it too.
  const std::string mark = "ORLIX_TEST_MARK=" + dir.path();
  // Its grandchild ignores SIGTERM and has left the run's session.
  auto run = run_once(fake_send({{"ORLIX_TEST_MARK", dir.path()}, {"FAKE_BRIDGE_GRANDCHILD", "1"}}));
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->code, 0);
  // Nothing waits or retries before this count, so the processes must be gone by the time run_once
  // returns.
  EXPECT_EQ(testing::marked_process_count(mark), 0);
}

TEST(RunOnce, AMissingJobHostIsAStartError) {
  LaunchPlan plan = fake_send({});
  // The program path stays valid, so the ENOENT below stems from the host's path.
  plan.job_host = "/nonexistent/orlix_job_host";
  auto run = run_once(plan);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().code, ENOENT);
}

TEST(RunOnce, ReadsMebibytesOnBothStreamsWithoutStallingAndKeepsTheFirstFourOfEach) {
  auto run = run_once(fake_send({{"FAKE_BRIDGE_SCENARIO", "flood"}, {"FAKE_BRIDGE_FLOOD_MIB", "6"}}));
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->code, 0);
  // Each stream is cut from 6 MiB to 4 MiB. The cut output ends in 'f', so compose_run_text puts
  // in the line feed between the halves.
  EXPECT_EQ(run->text, std::string(kRunKeepBytes, 'f') + "\n" + std::string(kRunKeepBytes, 'f'));
}

TEST(RunOnce, AMissingProgramIsAStartError) {
  auto run = run_once(hosted_program("/nonexistent/staad-bridge"));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().code, ENOENT);
  // This lookup answers "/nonexistent" for every variable, PATH included, so the search for the
  // bare name finds nothing.
  auto bare = run_once(hosted_program("staad-bridge"),
                       [](std::string_view) { return std::optional<std::string>("/nonexistent"); });
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().code, ENOENT);
}

TEST(RunOnce, ABareNameIsFoundOnAnAbsolutePathEntry) {
  const std::string fake = ORLIX_FAKE_EXIT;
  const std::string folder = fake.substr(0, fake.rfind('/'));
  auto run =
      run_once(hosted_program("fake_exit", {"7"}), [&](std::string_view name) -> std::optional<std::string> {
        // The relative entry comes first, so the search has to get past it to reach the fake's
        // folder.
        if (name == "PATH") return "relative:" + folder;
        return std::nullopt;
      });
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->code, 7);
}

TEST(RunOnce, ComposesTheTextFromBothStreams) {
  struct Case {
    std::string_view out, err, want;
  };
  // In the last case the byte FF and the cut-off sequence C3 each become EF BF BD. Its literals
  // are split because a hex escape takes in every hex digit after it, so the "b" would otherwise
  // join the escape.
  const Case cases[] = {
      {"", "", ""},
      {"out", "", "out"},
      {"", "err", "err"},
      {"out", "err\n", "out\nerr\n"},
      {"out\n", "err", "out\nerr"},
      {"out", " \n\t\r\n", "out"},       // white space alone adds nothing
      {"out", "\xE3\x80\x80", "out"},    // nor does U+3000
      {"out", "  err ", "out\n  err "},  // untrimmed
      {"a\xFF"
       "b",
       "\xC3",
       "a\xEF\xBF\xBD"
       "b\n\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(compose_run_text(c.out, c.err), c.want) << c.out << "|" << c.err;
}

}  // namespace
}  // namespace orlix::supervisor
