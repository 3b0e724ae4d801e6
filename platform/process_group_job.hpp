#pragma once
// ProcessGroupJob: a Job (job.hpp) made of the processes of one process
// group. Without a delegated cgroup, a process group is what a process and
// everything it starts share unless one of them leaves on purpose; leaving
// is then seen (member_state answers `outside`).
//
// Guarantees:
//   - A member is a process whose /proc/<pid>/stat names the group and that
//     has not ended. Orphans stay members: the group does not depend on
//     the parent.
//   - terminate() sends SIGKILL through a process descriptor to every member
//     but the caller, waits for them to end, lists again and repeats until a
//     listing finds none. A process that is found to be another one (a
//     reused pid) is never signalled. A member that cannot be signalled
//     (anything but "already gone") fails the call.
//   - for_own_group(): the caller leads a new group (setpgid(0, 0); a
//     process started with its own group already does) and is a member.
//     Its terminate(code) never returns on success: after the others it
//     ends the caller with _exit(code), threads and all. Closing it
//     (destroying the object) is terminate(close_code), and when that fails
//     _exit(close_code): it never returns either.
//   - for_group(): a group the caller does not belong to (a started child).
//     Closing kills the members and returns.
// Errors: OsError; EPERM from for_own_group when the caller leads a session.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(auto job, ProcessGroupJob::for_own_group(126));
//   ... start helpers: they join the group ...
//   if (!job->terminate(0)) _exit(126);

#include <memory>

#include "platform/job.hpp"

namespace orlix::platform {

class ProcessGroupJob final : public Job {
 public:
  static OsResult<std::unique_ptr<ProcessGroupJob>> for_own_group(int close_code);
  static std::unique_ptr<ProcessGroupJob> for_group(int group);

  ~ProcessGroupJob() override;

  int group() const { return group_; }
  bool caller_is_member() const { return caller_is_member_; }

  OsResult<std::vector<ProcessIdentity>> members() override;
  OsResult<MemberState> member_state(const ProcessHandle& process) override;
  OsResult<void> terminate(int code) override;

 private:
  ProcessGroupJob(int group, bool caller_is_member, int close_code)
      : group_(group), caller_is_member_(caller_is_member), close_code_(close_code) {}

  // Kills every member but the caller until none is left.
  OsResult<void> kill_members();

  int group_;
  bool caller_is_member_;
  int close_code_;
};

}  // namespace orlix::platform
