/*
 * Answers the isolation rules' questions about processes, threads and CPUs from the platform
 * layer. JobProcessSystem is a thin adapter: membership questions go to the platform::Job it
 * refers to, the others to platform functions by pid or thread id. In several calls it also
 * interprets ESRCH: a process or thread that has ended becomes an empty answer, false or a skipped
 * entry, while other errors are passed on. read_topology_facts stands apart from the class, so it
 * can run with no job.
 */
#include "core/tool/process_system.hpp"

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/cpu_topology.hpp"
#include "platform/files.hpp"
#include "platform/procfs.hpp"

namespace orlix::tool {
namespace {

// Owns the handle, so the process stays held for as long as this object lives; handle() gives
// member_state what the HeldProcess interface does not show.
class RealHeldProcess final : public HeldProcess {
 public:
  explicit RealHeldProcess(platform::ProcessHandle handle) : handle_(std::move(handle)) {}
  const ProcessIdentity& identity() const override { return handle_.identity(); }
  const platform::ProcessHandle& handle() const { return handle_; }

 private:
  platform::ProcessHandle handle_;
};

class JobProcessSystem final : public ToolProcessSystem {
 public:
  JobProcessSystem(platform::Job& job, std::string cpu_folder) : job_(job), cpu_folder_(std::move(cpu_folder)) {}

  int self_pid() override { return self_; }
  int current_thread_id() override { return platform::current_thread_id(); }

  base::Result<std::vector<ProcessIdentity>> job_members() override { return job_.members(); }

  base::Result<std::unique_ptr<HeldProcess>> open_process(int pid) override {
    ORLIX_TRY(platform::ProcessHandle handle, platform::ProcessHandle::open(pid));
    return std::unique_ptr<HeldProcess>(new RealHeldProcess(std::move(handle)));
  }

  base::Result<MemberState> member_state(const HeldProcess& process) override {
    // The cast is unchecked: process must come from open_process of this class, as a HeldProcess
    // of another type would be undefined behaviour.
    return job_.member_state(static_cast<const RealHeldProcess&>(process).handle());
  }

  base::Result<CpuMask> process_affinity(int pid) override { return platform::read_process_affinity(pid); }
  platform::OsResult<void> install_process_affinity(int pid, CpuMask mask) override {
    return platform::install_process_affinity(pid, mask);
  }
  base::Result<void> narrow_widened_threads(int pid, CpuMask allowed) override {
    return platform::narrow_widened_threads(pid, allowed);
  }
  base::Result<int> process_nice(int pid) override { return platform::read_process_nice(pid); }
  platform::OsResult<void> install_process_nice(int pid, int nice) override {
    return platform::install_process_nice(pid, nice);
  }

  base::Result<std::vector<ThreadSchedule>> own_threads() override {
    // The listing is a snapshot: threads may end before they are read below, and ones started
    // later are not in the result.
    ORLIX_TRY(std::vector<int> tids, platform::list_thread_ids(self_));
    std::vector<ThreadSchedule> threads;
    for (const int tid : tids) {
      auto mask = platform::read_thread_affinity(tid);
      auto nice = platform::read_thread_nice(tid);
      // A thread of ours that ended since the listing is no longer ours.
      if ((!mask && mask.error().code == ESRCH) || (!nice && nice.error().code == ESRCH)) continue;
      // An error other than ESRCH fails the whole call, so a thread that could not be read is not
      // silently left out.
      if (!mask) return std::unexpected(base::Error(mask.error()));
      if (!nice) return std::unexpected(base::Error(nice.error()));
      threads.push_back({tid, *mask, *nice});
    }
    return threads;
  }

  // Thread id 0 stands for the calling thread, as in the Linux scheduling calls, so the answer
  // depends on who calls.
  base::Result<CpuMask> current_thread_affinity() override { return platform::read_thread_affinity(0); }
  base::Result<void> set_current_thread_affinity(CpuMask mask) override {
    return platform::set_thread_affinity(0, mask);
  }
  base::Result<int> current_thread_nice() override { return platform::read_thread_nice(0); }
  base::Result<bool> set_own_thread_affinity(int tid, CpuMask mask) override {
    auto done = platform::set_thread_affinity(tid, mask);
    if (!done && done.error().code == ESRCH) return false;  // the thread ended since it was listed
    if (!done) return std::unexpected(base::Error(done.error()));
    return true;
  }
  void pause_ms(std::uint64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // The result has two layers: an error means the read failed, an empty optional that the process
  // is gone. pss_bytes and run_delay_ms answer the same way.
  base::Result<std::optional<std::string>> executable_name(int pid) override {
    auto name = platform::read_executable_name(pid);
    if (!name) {
      if (name.error().code == ESRCH) return std::optional<std::string>();
      return std::unexpected(base::Error(name.error()));
    }
    return std::optional<std::string>(std::move(*name));
  }

  base::Result<std::optional<std::uint64_t>> pss_bytes(int pid) override {
    auto pss = platform::read_pss_bytes(pid);
    if (!pss) {
      if (pss.error().code == ESRCH) return std::optional<std::uint64_t>();
      return std::unexpected(base::Error(pss.error()));
    }
    return std::optional<std::uint64_t>(*pss);
  }

  base::Result<std::optional<std::uint64_t>> run_delay_ms(int pid) override {
    auto waited = platform::read_run_delay_ns(pid);
    if (!waited) {
      if (waited.error().code == ESRCH) return std::optional<std::uint64_t>();
      return std::unexpected(base::Error(waited.error()));
    }
    // Nanoseconds become whole milliseconds, rounded down: 1,999,999 gives 1, and a total wait
    // under a millisecond gives 0.
    return std::optional<std::uint64_t>(*waited / 1'000'000);
  }

  base::Result<TopologyFacts> topology_facts() override { return read_topology_facts(self_, cpu_folder_); }

 private:
  platform::Job& job_;
  std::string cpu_folder_;
  // Read once, at construction; in a child forked later this would still be the parent's id.
  int self_ = platform::current_process_id();
};

}  // namespace

// Stops at the first read that fails and returns its error, so a caller does not get half-filled
// facts.
base::Result<TopologyFacts> read_topology_facts(int self_pid, const std::string& cpu_folder) {
  TopologyFacts facts;
  // The main thread's id is the process id; its mask is the one the
  // process was started with, before any thread was pinned.
  ORLIX_TRY(facts.main_thread_mask, platform::read_thread_affinity(self_pid));
  ORLIX_TRY(facts.main_thread_nice, platform::read_thread_nice(self_pid));
  ORLIX_TRY(platform::CpuTopologyFacts cpus, platform::read_cpu_topology(platform::system_files(), cpu_folder));
  facts.online = std::move(cpus.online);
  facts.isolated = std::move(cpus.isolated);
  return facts;
}

std::unique_ptr<ToolProcessSystem> make_job_process_system(platform::Job& job, std::string cpu_folder) {
  return std::make_unique<JobProcessSystem>(job, std::move(cpu_folder));
}

}  // namespace orlix::tool
