#pragma once
// Job: a set of processes that ends together. One interface, several
// realisations (process_group_job.hpp: the processes of one process group).
//
// The contract every realisation keeps:
//   - members(): every process in the job now, sorted by pid; the calling
//     process is listed when it is a member. A process that has ended (a
//     zombie) is no member, even before it is reaped.
//   - member_state(p): whether the process held by `p` is still a member;
//     `gone` once it has ended, `outside` while it runs but left the job.
//   - terminate(code): ends every member. When the caller is a member it is
//     ended last, with exit status `code`, and the call does not return.
//     Otherwise the call returns once no member is left. An error means a
//     member could not be ended; the caller then decides how to end itself.
//   - Kill on close: destroying the job ends its members as terminate()
//     does, with the code the realisation was made with.
// Errors: OsError.
// Thread: members() and member_state() from any thread; terminate() too.
//
// Usage:
//   std::unique_ptr<Job> job = ...;                 // a realisation
//   ORLIX_TRY(auto members, job->members());
//   ORLIX_TRY(MemberState state, job->member_state(handle));
//   if (!job->terminate(124)) _exit(124);          // member caller: no return

#include <vector>

#include "platform/os_error.hpp"
#include "platform/process_handle.hpp"

namespace orlix::platform {

enum class MemberState { member, gone, outside };

class Job {
 public:
  virtual ~Job() = default;

  virtual OsResult<std::vector<ProcessIdentity>> members() = 0;
  virtual OsResult<MemberState> member_state(const ProcessHandle& process) = 0;
  virtual OsResult<void> terminate(int code) = 0;
};

}  // namespace orlix::platform
