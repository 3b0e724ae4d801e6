#include "core/tool/browser_scheduling.hpp"

#include <algorithm>
#include <cerrno>

#include "core/tool/isolation_rule.hpp"

namespace orlix::tool {
namespace {

bool contains(const std::vector<int>& pids, int pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// An install that met new threads at every pass: the process is still
// starting threads (a new web process's GL thread starts a dozen, a few
// milliseconds apart). That is a process not yet settled, not a breach.
bool kept_starting_threads(const platform::OsResult<void>& installed) {
  return !installed && installed.error().code == EAGAIN;
}

}  // namespace

bool BrowserScheduling::seen(const ProcessIdentity& member) {
  std::lock_guard lock(seen_mutex_);
  return seen_.contains(member);
}

base::Result<std::vector<int>> BrowserScheduling::list_job_processes() {
  ToolProcessSystem& system = topology_.system();
  ORLIX_TRY(std::vector<ProcessIdentity> members, system.job_members());
  std::vector<int> pids;
  for (const ProcessIdentity& member : members) pids.push_back(member.pid);
  std::sort(pids.begin(), pids.end());
  ORLIX_TRY_VOID(rule(!pids.empty() && pids.size() <= kMaxJobProcesses, "the job holds too many processes"));
  ORLIX_TRY_VOID(rule(pids.front() > 0 && std::adjacent_find(pids.begin(), pids.end()) == pids.end(),
                      "the job lists a process twice"));
  ORLIX_TRY_VOID(rule(contains(pids, system.self_pid()), "the viewer is not in its own job"));
  return pids;
}

base::Result<std::optional<CpuMask>> BrowserScheduling::gone_or(const HeldProcess& process, base::Error error) {
  auto state = topology_.system().member_state(process);
  if (state && *state == MemberState::gone) return std::optional<CpuMask>();
  return std::unexpected(std::move(error));
}

base::Result<std::optional<CpuMask>> BrowserScheduling::apply_browser_mask(int pid, MaskMode mode) {
  ToolProcessSystem& system = topology_.system();
  ORLIX_TRY_VOID(rule(pid > 0 && pid != system.self_pid(), "the process id is not usable"));
  auto opened = system.open_process(pid);
  // A listed process that ended before it could be opened is gone; one
  // that cannot be opened for another reason is a failure.
  if (!opened) {
    ORLIX_TRY(std::vector<ProcessIdentity> members, system.job_members());
    const bool listed = std::any_of(members.begin(), members.end(),
                                    [pid](const ProcessIdentity& m) { return m.pid == pid; });
    if (!listed) return std::optional<CpuMask>();
    return std::unexpected(std::move(opened).error());
  }
  const HeldProcess& process = **opened;
  ORLIX_TRY(const MemberState state, system.member_state(process));
  if (state == MemberState::gone) return std::optional<CpuMask>();
  ORLIX_TRY_VOID(rule(state == MemberState::member, "a process left the viewer's job"));

  const TopologyPolicy& policy = topology_.policy();
  ORLIX_TRY_VOID(rule(!policy.failed, policy.failure));
  const CpuMask target = policy.browser_mask(policy.host_mask);
  ORLIX_TRY_VOID(rule(target != 0, "no processor is left for the browser"));
  const bool install = mode == MaskMode::install || !seen(process.identity());

  // A process still starting threads is installed on again before each
  // look, the nice value too until an install of it went through: the
  // process counts as adopted only with both in place. Any other failure of
  // a first install fails the process at once.
  const int nice = policy.base_nice + kBrowserNiceStep;
  std::optional<base::Error> nice_pending;
  const auto install_nice = [&]() -> base::Result<void> {
    auto installed = system.install_process_nice(pid, nice);
    if (kept_starting_threads(installed)) {
      nice_pending = base::Error(std::move(installed).error());
      return {};
    }
    nice_pending.reset();
    if (!installed) return std::unexpected(base::Error(std::move(installed).error()));
    return {};
  };
  if (install) {
    if (auto done = system.install_process_affinity(pid, target); !done && !kept_starting_threads(done))
      return gone_or(process, base::Error(std::move(done).error()));
    if (auto done = install_nice(); !done) return gone_or(process, std::move(done).error());
  }
  const auto off_control = [&policy](CpuMask m) {
    return m != 0 && within(m, policy.host_mask) && (m & policy.control_mask) == 0;
  };
  // A thread that saved its mask before the install and restores it
  // afterwards (GL's cache probe in a new web process) undoes the install
  // for that thread; installing again at each look puts it right. A process
  // that ended or left the job between two looks is not looked at again.
  auto mask = topology_.settled_process_affinity(
      pid, target, [&](CpuMask m) { return off_control(m) && (!install || (m == target && !nice_pending)); },
      [&]() -> base::Result<void> {
        ORLIX_TRY(const MemberState now, system.member_state(process));
        ORLIX_TRY_VOID(rule(now != MemberState::gone, "the process ended"));
        ORLIX_TRY_VOID(rule(now == MemberState::member, "a process left the viewer's job"));
        if (!install) return {};
        // Whatever else fails here, the look finds.
        (void)system.install_process_affinity(pid, target);
        if (nice_pending) ORLIX_TRY_VOID(install_nice());
        return {};
      });
  if (!mask) return gone_or(process, mask.error());
  ORLIX_TRY_VOID(rule(off_control(*mask), "a browser process may run on the control processor"));
  if (install) {
    ORLIX_TRY_VOID(rule(*mask == target, "a browser process did not take the browser processors"));
    // Still starting threads at the last look: its nice value never took.
    if (nice_pending) return gone_or(process, *nice_pending);
    std::lock_guard lock(seen_mutex_);
    seen_.insert(process.identity());
  }
  return std::optional<CpuMask>(*mask);
}

base::Result<void> BrowserScheduling::adopt_new_member(const ProcessIdentity& member) {
  if (member.pid == topology_.system().self_pid() || seen(member)) return {};
  ORLIX_TRY(std::optional<CpuMask> applied, apply_browser_mask(member.pid, MaskMode::verify));
  (void)applied;
  return {};
}

base::Result<void> BrowserScheduling::seal_browser_scheduling(int browser_pid) {
  const int self = topology_.system().self_pid();
  ORLIX_TRY(std::optional<CpuMask> browser, apply_browser_mask(browser_pid, MaskMode::install));
  ORLIX_TRY_VOID(rule(browser.has_value(), "the browser process ended"));
  std::vector<int> previous;
  for (int pass = 0; pass < kSchedulingPasses; ++pass) {
    ORLIX_TRY(std::vector<int> first, list_job_processes());
    ORLIX_TRY_VOID(rule(first.size() >= 2 && contains(first, browser_pid), "the browser process is not in the job"));
    for (const int pid : first) {
      if (pid == self) continue;
      ORLIX_TRY(std::optional<CpuMask> applied, apply_browser_mask(pid, MaskMode::install));
      (void)applied;
    }
    ORLIX_TRY(std::vector<int> second, list_job_processes());
    for (const int pid : second) {
      if (pid == self) continue;
      ORLIX_TRY(std::optional<CpuMask> applied, apply_browser_mask(pid, MaskMode::verify));
      (void)applied;
    }
    if (first == second && second == previous) {
      sealed_.store(true);
      return verify_browser_isolation();
    }
    previous = std::move(second);
  }
  return base::fail("the viewer's job did not settle");
}

base::Result<void> BrowserScheduling::verify_browser_isolation() {
  if (!sealed()) return {};
  const TopologyPolicy& policy = topology_.policy();
  ORLIX_TRY_VOID(rule(!policy.failed, policy.failure));
  ORLIX_TRY_VOID(topology_.check_viewer_threads());
  const int self = topology_.system().self_pid();
  ORLIX_TRY(std::vector<int> pids, list_job_processes());
  for (const int pid : pids) {
    if (pid == self) continue;
    ORLIX_TRY(std::optional<CpuMask> applied, apply_browser_mask(pid, MaskMode::verify));
    (void)applied;
  }
  return {};
}

}  // namespace orlix::tool
