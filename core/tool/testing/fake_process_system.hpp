#pragma once
// FakeProcessSystem: a ToolProcessSystem made of a table, for tests of the
// isolation rules. The viewer is pid 100 (start time 1) and always in the
// job; tests add processes, move them, end them, or make a call fail. Hooks
// run at chosen calls so a test can change the scene between two steps
// (a process that exits between a listing and its check).
// Thread: any; one lock guards the table.
//
// Usage:
//   FakeProcessSystem system;
//   system.add(200, "WebKitNetworkProcess");
//   ToolTopology topology(system);
//   BrowserScheduling scheduling(topology);
//   ASSERT_TRUE(scheduling.seal_browser_scheduling(200));

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "core/tool/process_system.hpp"

namespace orlix::tool::testing {

class FakeProcessSystem final : public ToolProcessSystem {
 public:
  static constexpr int kViewer = 100;
  static constexpr CpuMask kHost = 0b1111;  // CPUs 0-3; CPU 0 becomes the control CPU

  struct Process {
    std::uint64_t start = 1;
    std::string exe;
    bool in_job = true;
    bool alive = true;
    CpuMask mask = kHost;
    int nice = 0;
    bool threads_disagree = false;  // reads of mask and nice fail
    bool widened_thread = false;    // one thread also allows every CPU: mask reads fail until narrowed
    int undone_installs = 0;        // the next installs of a mask are undone at once
    // The next installs (of a mask or a nice value) keep meeting new
    // threads and give up with EAGAIN, the process staying a member. The
    // threads seen take the mask; the nice value is left as it was. With
    // busy_keeps_control_thread, a new thread stays on the control CPU
    // meanwhile, so mask reads fail until an install goes through.
    int busy_installs = 0;
    bool busy_keeps_control_thread = false;
    std::uint64_t waited_ms = 0;  // time spent runnable, waiting for a processor
    std::uint64_t pss = 1 << 20;
  };

  FakeProcessSystem() {
    processes_[kViewer] = Process{.exe = "orlix_desktop"};
    threads_ = {{kViewer, kHost, 0}};
  }

  // A helper started by the pinned UI thread inherits the control CPU.
  void add(int pid, std::string exe, CpuMask mask = 0b0001, std::uint64_t start = 7) {
    std::lock_guard lock(mutex_);
    processes_[pid] = Process{.start = start, .exe = std::move(exe), .mask = mask};
  }
  template <class Change>
  void change(int pid, Change change) {
    std::lock_guard lock(mutex_);
    change(processes_.at(pid));
  }
  void end(int pid) {
    change(pid, [](Process& p) { p.alive = false; });
  }
  Process get(int pid) {
    std::lock_guard lock(mutex_);
    return processes_.at(pid);
  }
  void set_threads(std::vector<ThreadSchedule> threads) {
    std::lock_guard lock(mutex_);
    threads_ = std::move(threads);
  }
  void set_topology(base::Result<TopologyFacts> facts) { facts_ = std::move(facts); }
  void fail_open(int pid) { failing_opens_.insert(pid); }
  // Runs before every job listing, with the listing's number (from 1).
  void on_listing(std::function<void(int count)> hook) { on_listing_ = std::move(hook); }
  int listings() const { return listings_; }

  int self_pid() override { return kViewer; }
  int current_thread_id() override { return current_tid_; }

  base::Result<std::vector<ProcessIdentity>> job_members() override {
    const int count = ++listings_;
    if (on_listing_) on_listing_(count);
    std::lock_guard lock(mutex_);
    std::vector<ProcessIdentity> members;
    for (const auto& [pid, p] : processes_) {
      if (p.alive && p.in_job) members.push_back({pid, p.start});
    }
    for (const int extra : extra_listed_) members.push_back({extra, 1});
    std::sort(members.begin(), members.end());
    return members;
  }
  // Pids listed although nothing runs under them (a repeated id, a 33rd).
  void list_extra(int pid) { extra_listed_.push_back(pid); }

  base::Result<std::unique_ptr<HeldProcess>> open_process(int pid) override {
    std::lock_guard lock(mutex_);
    const auto found = processes_.find(pid);
    if (failing_opens_.contains(pid)) return base::fail("cannot open process");
    if (found == processes_.end() || !found->second.alive) return base::fail("no such process");
    return std::unique_ptr<HeldProcess>(new Held({pid, found->second.start}));
  }

  base::Result<MemberState> member_state(const HeldProcess& held) override {
    std::lock_guard lock(mutex_);
    const auto found = processes_.find(held.identity().pid);
    if (found == processes_.end() || !found->second.alive || found->second.start != held.identity().start_time) {
      return MemberState::gone;
    }
    return found->second.in_job ? MemberState::member : MemberState::outside;
  }

  base::Result<CpuMask> process_affinity(int pid) override {
    std::lock_guard lock(mutex_);
    ORLIX_TRY(Process* p, live(pid));
    if (p->threads_disagree || p->widened_thread) return base::fail("threads differ");
    return p->mask;
  }
  platform::OsResult<void> install_process_affinity(int pid, CpuMask mask) override {
    std::lock_guard lock(mutex_);
    ORLIX_TRY(Process* p, live(pid));
    ++installs_;
    if (p->undone_installs > 0) {
      --p->undone_installs;
      return {};
    }
    p->mask = mask;
    p->threads_disagree = false;
    p->widened_thread = false;
    if (p->busy_installs > 0) {
      --p->busy_installs;
      p->threads_disagree = p->busy_keeps_control_thread;
      return kept_starting_threads(pid);
    }
    return {};
  }
  base::Result<void> narrow_widened_threads(int pid, CpuMask allowed) override {
    std::lock_guard lock(mutex_);
    auto p = live(pid);
    if (!p) return std::unexpected(p.error());
    if ((*p)->widened_thread && ((*p)->mask & allowed) != 0) (*p)->widened_thread = false;
    return {};
  }
  base::Result<int> process_nice(int pid) override {
    std::lock_guard lock(mutex_);
    ORLIX_TRY(Process* p, live(pid));
    if (p->threads_disagree) return base::fail("threads differ");
    return p->nice;
  }
  platform::OsResult<void> install_process_nice(int pid, int nice) override {
    std::lock_guard lock(mutex_);
    ORLIX_TRY(Process* p, live(pid));
    if (p->busy_installs > 0) {
      --p->busy_installs;
      return kept_starting_threads(pid);
    }
    p->nice = std::max(p->nice, nice);
    return {};
  }

  base::Result<std::vector<ThreadSchedule>> own_threads() override {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  base::Result<CpuMask> current_thread_affinity() override {
    std::lock_guard lock(mutex_);
    return thread(current_tid_).mask;
  }
  base::Result<void> set_current_thread_affinity(CpuMask mask) override {
    std::lock_guard lock(mutex_);
    thread(current_tid_).mask = mask;
    return {};
  }
  base::Result<int> current_thread_nice() override {
    std::lock_guard lock(mutex_);
    return thread(current_tid_).nice;
  }

  // A thread of the viewer that is not stubborn takes the mask it is given;
  // a stubborn one widens itself again at once.
  base::Result<bool> set_own_thread_affinity(int tid, CpuMask mask) override {
    std::lock_guard lock(mutex_);
    for (auto t = threads_.begin(); t != threads_.end(); ++t) {
      if (t->tid != tid) continue;
      if (ending_.contains(tid)) {
        threads_.erase(t);
        return false;
      }
      ++narrowed_;
      if (!stubborn_.contains(tid)) t->mask = mask;
      return true;
    }
    return false;
  }
  // The thread ends right before it would be narrowed.
  void end_when_narrowed(int tid) {
    std::lock_guard lock(mutex_);
    ending_.insert(tid);
  }
  void make_stubborn(int tid) {
    std::lock_guard lock(mutex_);
    stubborn_.insert(tid);
  }
  int narrowed() const { return narrowed_; }

  // Pauses take no time; the hook changes the scene for the next look.
  void pause_ms(std::uint64_t ms) override {
    paused_ms_ += ms;
    if (on_pause_) on_pause_();
  }
  void on_pause(std::function<void()> hook) { on_pause_ = std::move(hook); }
  std::uint64_t paused_ms() const { return paused_ms_; }

  base::Result<std::optional<std::string>> executable_name(int pid) override {
    std::lock_guard lock(mutex_);
    const auto found = processes_.find(pid);
    if (found == processes_.end() || !found->second.alive) return std::optional<std::string>();
    return std::optional<std::string>(found->second.exe);
  }
  base::Result<std::optional<std::uint64_t>> pss_bytes(int pid) override {
    std::lock_guard lock(mutex_);
    const auto found = processes_.find(pid);
    if (found == processes_.end() || !found->second.alive) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(found->second.pss);
  }

  base::Result<std::optional<std::uint64_t>> run_delay_ms(int pid) override {
    std::lock_guard lock(mutex_);
    const auto found = processes_.find(pid);
    if (found == processes_.end() || !found->second.alive) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(found->second.waited_ms);
  }

  base::Result<TopologyFacts> topology_facts() override { return facts_; }

  void set_current_thread(int tid) { current_tid_ = tid; }
  int installs() const { return installs_; }

 private:
  class Held final : public HeldProcess {
   public:
    explicit Held(ProcessIdentity id) : id_(id) {}
    const ProcessIdentity& identity() const override { return id_; }

   private:
    ProcessIdentity id_;
  };

  platform::OsResult<Process*> live(int pid) {
    const auto found = processes_.find(pid);
    if (found == processes_.end() || !found->second.alive) return platform::fail_os(ESRCH, "no such process");
    return &found->second;
  }
  static std::unexpected<platform::OsError> kept_starting_threads(int pid) {
    return platform::fail_os(EAGAIN, "process " + std::to_string(pid) + " kept starting threads");
  }
  ThreadSchedule& thread(int tid) {
    for (ThreadSchedule& t : threads_) {
      if (t.tid == tid) return t;
    }
    threads_.push_back({tid, kHost, 0});
    return threads_.back();
  }

  std::mutex mutex_;
  std::map<int, Process> processes_;
  std::vector<ThreadSchedule> threads_;
  std::vector<int> extra_listed_;
  std::set<int> failing_opens_;
  std::set<int> stubborn_;
  std::set<int> ending_;
  std::atomic<int> narrowed_{0};
  std::atomic<std::uint64_t> paused_ms_{0};
  std::function<void()> on_pause_;
  std::function<void(int)> on_listing_;
  std::atomic<int> listings_{0};
  std::atomic<int> installs_{0};
  int current_tid_ = kViewer;
  base::Result<TopologyFacts> facts_ =
      TopologyFacts{.main_thread_mask = kHost, .main_thread_nice = 0, .online = {0, 1, 2, 3}, .isolated = {}};
};

}  // namespace orlix::tool::testing
