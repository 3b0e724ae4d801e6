#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/process_group_job.hpp"
#include "platform/procfs.hpp"

namespace orlix::platform {
namespace {

// Waits until every process has ended or the time is up; killed processes
// normally end at once, and the caller lists again either way.
void wait_for_exits(std::vector<ProcessHandle>& processes, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + limit;
  std::vector<pollfd> fds;
  for (const ProcessHandle& p : processes) fds.push_back({.fd = p.fd(), .events = POLLIN, .revents = 0});
  while (!fds.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(left));
    if (n < 0 && errno != EINTR) return;
    std::erase_if(fds, [](const pollfd& p) { return p.revents != 0; });
  }
}

}  // namespace

OsResult<std::unique_ptr<ProcessGroupJob>> ProcessGroupJob::for_own_group(int close_code) {
  // A process started as its group's leader (or a session leader, which
  // cannot call setpgid) already has a group of its own.
  if (::getpgrp() != ::getpid() && ::setpgid(0, 0) != 0) {
    return fail_os(errno, "cannot start a process group of its own");
  }
  return std::unique_ptr<ProcessGroupJob>(new ProcessGroupJob(::getpid(), true, close_code));
}

std::unique_ptr<ProcessGroupJob> ProcessGroupJob::for_group(int group) {
  return std::unique_ptr<ProcessGroupJob>(new ProcessGroupJob(group, false, 0));
}

ProcessGroupJob::~ProcessGroupJob() {
  if (caller_is_member_) {
    (void)terminate(close_code_);
    ::_exit(close_code_);
  }
  (void)kill_members();
}

OsResult<std::vector<ProcessIdentity>> ProcessGroupJob::members() {
  ORLIX_TRY(std::vector<int> pids, list_process_ids());
  std::vector<ProcessIdentity> found;
  for (const int pid : pids) {
    auto status = read_process_status(pid);
    if (!status) {
      if (status.error().code == ESRCH) continue;  // ended since the listing
      return std::unexpected(std::move(status).error());
    }
    if (status->group == group_ && !status->is_ended()) found.push_back({pid, status->start_time});
  }
  return found;
}

OsResult<MemberState> ProcessGroupJob::member_state(const ProcessHandle& process) {
  ORLIX_TRY(bool exited, process.has_exited());
  if (exited) return MemberState::gone;
  auto status = read_process_status(process.pid());
  if (status && !status->is_ended() && status->start_time == process.start_time() &&
      status->group == group_) {
    return MemberState::member;
  }
  if (!status && status.error().code != ESRCH) return std::unexpected(std::move(status).error());
  // Whatever did not match: a process that ended during the reads is gone;
  // one that still runs has left the group.
  ORLIX_TRY(bool exited_now, process.has_exited());
  if (exited_now || (status && status->is_ended())) return MemberState::gone;
  return status ? MemberState::outside : MemberState::gone;
}

OsResult<void> ProcessGroupJob::kill_members() {
  const int self = ::getpid();
  for (;;) {
    ORLIX_TRY(std::vector<ProcessIdentity> listed, members());
    std::vector<ProcessHandle> signalled;
    bool others = false;
    for (const ProcessIdentity& member : listed) {
      if (member.pid == self) continue;
      others = true;
      auto process = ProcessHandle::open(member.pid);
      if (!process) {
        if (process.error().code == ESRCH) continue;
        return std::unexpected(std::move(process).error());
      }
      // Another process took the id after the listing: the next listing
      // judges it on its own.
      if (process->start_time() != member.start_time) continue;
      ORLIX_TRY(MemberState state, member_state(*process));
      if (state != MemberState::member) continue;
      ORLIX_TRY_VOID(process->kill());
      signalled.push_back(std::move(*process));
    }
    if (!others) return {};
    wait_for_exits(signalled, std::chrono::milliseconds(1000));
  }
}

OsResult<void> ProcessGroupJob::terminate(int code) {
  ORLIX_TRY_VOID(kill_members());
  if (caller_is_member_) ::_exit(code);
  return {};
}

}  // namespace orlix::platform
