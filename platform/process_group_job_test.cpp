/*
 * Checks process group jobs against real process trees: a fake viewer leads its own group, starts
 * children as its script says and reports their pids on its output. The tests compare those pids
 * with what the job lists, then end the group from outside, from within, or by closing the job.
 * Each test waits for the viewer itself, because a killed child of this process stays a zombie
 * until it is reaped.
 */
#include "platform/process_group_job.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/procfs.hpp"
#include "testing/child_lines.hpp"

namespace orlix::platform {
namespace {

// A fake viewer leading its own group, scripted by its first input line;
// its "child"/"leaver" lines are collected until it says "ready".
struct Viewer {
  ChildProcess process;
  UniqueFd out;
  std::vector<int> children;
  // Stays 0 when the script reports no leaver, so a test can tell that none was started.
  int leaver = 0;
};

Viewer start_viewer(const std::string& script) {
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_VIEWER,
                                    .stdin_mode = Stdio::pipe,
                                    .stdout_mode = Stdio::pipe,
                                    .own_process_group = true});
  EXPECT_TRUE(child) << child.error().message;
  Viewer viewer{std::move(*child), {}, {}, 0};
  viewer.out = viewer.process.take_stdout();
  EXPECT_TRUE(viewer.process.write_stdin("#fake-viewer " + script + "\n"));
  // The script is a single line, so the input can end as soon as it is written.
  viewer.process.close_stdin();
  for (;;) {
    const std::string line = testing::read_line(viewer.out.get());
    // An empty line ends the loop as well as "ready"; the callers then check the number of
    // children, which catches a viewer that stopped too early.
    if (line == "ready" || line.empty()) break;
    // The prefix is 6 characters long, so "child 4321" gives 4321.
    if (line.starts_with("child ")) viewer.children.push_back(std::stoi(line.substr(6)));
    if (line.starts_with("leaver ")) viewer.leaver = std::stoi(line.substr(7));
  }
  return viewer;
}

// Keeps the order of the listing, so a comparison with a sorted list also checks the sorting.
std::vector<int> pids_of(const std::vector<ProcessIdentity>& members) {
  std::vector<int> pids;
  for (const ProcessIdentity& m : members) pids.push_back(m.pid);
  return pids;
}

TEST(ProcessGroupJob, MembersAreTheGroupsLiveProcessesSorted) {
  Viewer viewer = start_viewer("children=2 leaver wait");
  ASSERT_EQ(viewer.children.size(), 2u);
  ASSERT_NE(viewer.leaver, 0);
  // The viewer was started as the leader of its own group, so its pid is also the group's id.
  auto job = ProcessGroupJob::for_group(viewer.process.id());

  std::vector<int> expected = {viewer.process.id(), viewer.children[0], viewer.children[1]};
  std::sort(expected.begin(), expected.end());
  auto members = job->members();
  ASSERT_TRUE(members) << members.error().message;
  EXPECT_EQ(pids_of(*members), expected);  // the leaver is not among them
  for (const ProcessIdentity& m : *members) EXPECT_EQ(m.start_time, read_process_status(m.pid)->start_time);

  // The leader is a member; the process that left runs on outside the job.
  auto leader = ProcessHandle::open(viewer.process.id());
  auto leaver = ProcessHandle::open(viewer.leaver);
  ASSERT_TRUE(leader && leaver);
  EXPECT_EQ(job->member_state(*leader), MemberState::member);
  EXPECT_EQ(job->member_state(*leaver), MemberState::outside);

  // A killed member is gone at once, although its parent never reaps it.
  auto first = ProcessHandle::open(viewer.children[0]);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->kill());
  // kill() only sends the signal, so the process may still run for a moment. Its pidfd becomes
  // readable when it ends, which lets the poll wait without spinning.
  while (!*first->has_exited()) {
    pollfd p{.fd = first->fd(), .events = POLLIN, .revents = 0};
    ::poll(&p, 1, -1);
  }
  EXPECT_EQ(job->member_state(*first), MemberState::gone);
  // The unreaped child still has a readable status entry, so members() has to leave it out by its
  // ended state, not by a failed read.
  EXPECT_TRUE(read_process_status(viewer.children[0])->is_ended());
  members = job->members();
  ASSERT_TRUE(members);
  const std::vector<int> live = pids_of(*members);
  EXPECT_EQ(std::count(live.begin(), live.end(), viewer.children[0]), 0);

  // Terminating from outside the group ends every member and returns.
  ASSERT_TRUE(job->terminate(0));
  members = job->members();
  ASSERT_TRUE(members);
  EXPECT_TRUE(members->empty());
  // The leader was a zombie until here, which the empty listing above already ignored; this reaps
  // it and shows that SIGKILL ended it.
  auto status = viewer.process.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, ExitStatus::signalled(SIGKILL));
  EXPECT_EQ(job->member_state(*leader), MemberState::gone);
  EXPECT_EQ(job->member_state(*leaver), MemberState::outside);
  // The leaver is outside the group, so terminate() did not reach it; it is killed here so that it
  // does not outlive the test.
  ASSERT_TRUE(leaver->kill());
}

TEST(ProcessGroupJob, AMemberThatEndsItsJobLeavesNoMemberAndExitsWithTheCode) {
  Viewer viewer = start_viewer("children=3 end-job=77");
  ASSERT_EQ(viewer.children.size(), 3u);
  const int group = viewer.process.id();
  auto status = viewer.process.wait();
  ASSERT_TRUE(status);
  // The exit code 77 comes from the script: the viewer kills the others first and then ends itself
  // with _exit, so its status is an exit and not a signal.
  EXPECT_EQ(*status, ExitStatus::exited(77));
  auto members = ProcessGroupJob::for_group(group)->members();
  ASSERT_TRUE(members);
  EXPECT_TRUE(members->empty());
}

TEST(ProcessGroupJob, ClosingAJobOfAnotherGroupKillsItsMembers) {
  Viewer viewer = start_viewer("children=1 wait");
  const int group = viewer.process.id();
  // The job is destroyed at once. The caller is not a member, so the destructor kills the group
  // and returns instead of ending the test program.
  ProcessGroupJob::for_group(group).reset();
  auto status = viewer.process.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, ExitStatus::signalled(SIGKILL));
  EXPECT_TRUE(ProcessGroupJob::for_group(group)->members()->empty());
}

}  // namespace
}  // namespace orlix::platform
