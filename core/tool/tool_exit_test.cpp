/*
 * Checks the exit code a viewer's process ends with. Each ending runs in the child process of a
 * death test, because it does not return. The first test puts a fake job under JobTerminator to
 * reach both outcomes of ending a job; the second drops a guard that owns a real process group
 * job.
 */
#include "core/tool/tool_exit.hpp"

#include <gtest/gtest.h>

#include "core/tool/tool_guards.hpp"
#include "platform/process_group_job.hpp"

namespace orlix::tool {
namespace {

// A job whose end fails or succeeds without ending the caller.
class FakeJob final : public platform::Job {
 public:
  explicit FakeJob(bool ends) : ends_(ends) {}
  platform::OsResult<std::vector<platform::ProcessIdentity>> members() override { return {}; }
  platform::OsResult<platform::MemberState> member_state(const platform::ProcessHandle&) override {
    return platform::MemberState::gone;
  }
  platform::OsResult<void> terminate(int) override {
    // Success returns here, so end_job goes on to its own std::_Exit with the unchanged code.
    if (ends_) return {};
    return platform::fail_os(EPERM, "cannot end a member");
  }

 private:
  bool ends_;
};

TEST(JobTerminatorDeathTest, EndsTheViewerWithItsCodeOr126ForAFailedStop) {
  struct Case {
    bool job_ends;
    std::function<void(ToolTerminator&)> end;
    int code;
  };
  // When the job cannot be ended, only a stop changes its code, from 0 to 126; a failed probe
  // keeps 124.
  const Case cases[] = {
      {true, [](ToolTerminator& t) { stop_tool_job(t, "close"); }, 0},
      {false, [](ToolTerminator& t) { stop_tool_job(t, "stop"); }, 126},
      {true, [](ToolTerminator& t) { fail_tool_probe(t); }, 124},
      {false, [](ToolTerminator& t) { fail_tool_probe(t); }, 124},
      {false, [](ToolTerminator& t) { abort_tool_viewer(t); }, 126},
      {true, [](ToolTerminator& t) { t.end_job(ToolExit::memory_limit); }, 125},
  };
  for (const Case& c : cases) {
    // Job and terminator are built inside the statement, so each case starts with ending_ false; a
    // second end on one terminator would sleep forever.
    EXPECT_EXIT(
        {
          FakeJob job(c.job_ends);
          JobTerminator end(job);
          c.end(end);
        },
        ::testing::ExitedWithCode(c.code), "");
  }
}

TEST(ToolJobGuardDeathTest, DroppingTheViewersJobEndsItWith126) {
  // Exit code 1 keeps a job that could not be made apart from the expected 126.
  EXPECT_EXIT(
      {
        auto job = platform::ProcessGroupJob::for_own_group(126);
        if (!job) std::_Exit(1);
        ToolJobGuard guard(std::move(*job));
      },
      ::testing::ExitedWithCode(126), "");
}

}  // namespace
}  // namespace orlix::tool
