#pragma once
// ToolProcessSystem: the processes, threads and processors of a viewer as
// its isolation rules see them (topology, pinning, binding, seal, census,
// job watcher). One abstract class so that the rules run against a fake
// system in tests; make_job_process_system() is the real one, over a
// platform::Job and /proc.
//
// Meanings the rules rely on:
//   - job_members(): every live process of the viewer's job, sorted by pid,
//     the viewer itself included when it is a member.
//   - open_process / member_state: a process held by a descriptor;
//     `gone` once it ended (during a check too), `outside` while it runs
//     but no longer belongs to the job (it left, or its pid was reused).
//   - process_affinity / process_nice: a process has a mask (a nice value)
//     only when all its threads agree; a read fails otherwise.
//     install_* set every thread (the nice only downwards); they keep the
//     system's error number, and EAGAIN means the process kept starting
//     threads through every pass (the threads seen were set, a newer one
//     may not be).
//   - own_threads(): every thread of the calling process with its mask and
//     nice; current_thread_*: the calling thread alone.
//     set_own_thread_affinity: one thread of the calling process; false
//     when that thread has ended.
//   - pause_ms(): waits before a second look at a fact that may be passing.
//   - executable_name(): the last component of the process's program file;
//     pss_bytes(): proportional memory; run_delay_ms(): how long the
//     process's main thread has waited, runnable, for a processor, in
//     total. All three answer nothing when the process is gone.
// Failures are sentences for diagnostics; none reaches a user.
// Thread: any.
//
// Usage:
//   auto system = make_job_process_system(*job);
//   ORLIX_TRY(auto members, system->job_members());
//   ORLIX_TRY(platform::CpuMask mask, system->process_affinity(pid));

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "platform/job.hpp"
#include "platform/os_error.hpp"
#include "platform/thread_scheduling.hpp"

namespace orlix::tool {

using platform::CpuMask;
using platform::MemberState;
using platform::ProcessIdentity;

// A process held open; the real one keeps a pidfd.
class HeldProcess {
 public:
  virtual ~HeldProcess() = default;
  virtual const ProcessIdentity& identity() const = 0;
};

struct ThreadSchedule {
  int tid = 0;
  CpuMask mask = 0;
  int nice = 0;
};

// What check_tool_topology reads, all before any thread is pinned.
struct TopologyFacts {
  CpuMask main_thread_mask = 0;
  int main_thread_nice = 0;
  std::vector<unsigned> online;    // sysfs "online", as listed
  std::vector<unsigned> isolated;  // sysfs "isolated"
};

class ToolProcessSystem {
 public:
  virtual ~ToolProcessSystem() = default;

  virtual int self_pid() = 0;
  virtual int current_thread_id() = 0;

  virtual base::Result<std::vector<ProcessIdentity>> job_members() = 0;
  virtual base::Result<std::unique_ptr<HeldProcess>> open_process(int pid) = 0;
  virtual base::Result<MemberState> member_state(const HeldProcess& process) = 0;

  virtual base::Result<CpuMask> process_affinity(int pid) = 0;
  virtual platform::OsResult<void> install_process_affinity(int pid, CpuMask mask) = 0;
  // Threads that also allow CPUs outside `allowed` keep only their part
  // inside it (see platform::narrow_widened_threads).
  virtual base::Result<void> narrow_widened_threads(int pid, CpuMask allowed) = 0;
  virtual base::Result<int> process_nice(int pid) = 0;
  virtual platform::OsResult<void> install_process_nice(int pid, int nice) = 0;

  virtual base::Result<std::vector<ThreadSchedule>> own_threads() = 0;
  virtual base::Result<CpuMask> current_thread_affinity() = 0;
  virtual base::Result<void> set_current_thread_affinity(CpuMask mask) = 0;
  virtual base::Result<int> current_thread_nice() = 0;
  virtual base::Result<bool> set_own_thread_affinity(int tid, CpuMask mask) = 0;
  virtual void pause_ms(std::uint64_t ms) = 0;

  virtual base::Result<std::optional<std::string>> executable_name(int pid) = 0;
  virtual base::Result<std::optional<std::uint64_t>> pss_bytes(int pid) = 0;
  virtual base::Result<std::optional<std::uint64_t>> run_delay_ms(int pid) = 0;

  virtual base::Result<TopologyFacts> topology_facts() = 0;
};

// The facts of this process (pid self_pid) and the sysfs CPU lists, as
// the real system reads them; a viewer asks before its job exists.
base::Result<TopologyFacts> read_topology_facts(int self_pid,
                                                const std::string& cpu_folder = "/sys/devices/system/cpu");

// The real system over `job` (which must outlive it). The CPU lists come
// from sysfs under cpu_folder.
std::unique_ptr<ToolProcessSystem> make_job_process_system(
    platform::Job& job, std::string cpu_folder = "/sys/devices/system/cpu");

}  // namespace orlix::tool
