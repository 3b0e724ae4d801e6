/*
 * Binds the viewer to one browser process and later checks that the process and the viewer are
 * still as recorded. bind_browser_process makes a single attempt and stores its result, success or
 * error, in outcome_; the later checks work from that record. binding_ lets one bind call run at a
 * time, while mutex_ guards only outcome_, so queries do not wait for make_binding.
 */
#include "core/tool/browser_binding.hpp"

#include "core/tool/isolation_rule.hpp"

namespace orlix::tool {

bool BrowserBinding::attempted() const {
  std::lock_guard lock(mutex_);
  // A failed attempt counts as well, since outcome_ then holds its error.
  return outcome_.has_value();
}

bool BrowserBinding::bound() const {
  std::lock_guard lock(mutex_);
  return outcome_ && outcome_->has_value();
}

std::optional<int> BrowserBinding::bound_pid() const {
  std::lock_guard lock(mutex_);
  if (!outcome_ || !outcome_->has_value()) return std::nullopt;
  return (**outcome_)->pid;
}

// Answers true only when the state was read and is gone; with nothing bound, or a state that
// cannot be read, the answer is false.
bool BrowserBinding::bound_process_ended() const {
  auto bound = current();
  if (!bound) return false;
  auto state = topology_.system().member_state(*(*bound)->process);
  return state && *state == MemberState::gone;
}

base::Result<std::shared_ptr<const BrowserBinding::Bound>> BrowserBinding::current() const {
  std::lock_guard lock(mutex_);
  if (!outcome_) return base::fail("no browser process is bound");
  // The caller gets a share in the Bound, so it can go on using it after the lock is released.
  return *outcome_;
}

base::Result<void> BrowserBinding::bind_browser_process(int pid) {
  std::lock_guard once(binding_);
  // binding_ is held throughout, so a second caller waits here and then finds the first one's
  // outcome.
  if (!attempted()) {
    auto made = make_binding(pid);
    std::lock_guard lock(mutex_);
    if (made) {
      outcome_ = std::make_shared<const Bound>(std::move(*made));
    } else {
      outcome_ = std::unexpected(std::move(made).error());
    }
    if (!outcome_->has_value()) return std::unexpected(outcome_->error());
    return {};
  }
  // There is no second attempt: if binding pid 100 failed, a later call with pid 200 gets that
  // first error back. After a success, the same pid is verified again and another one is refused.
  ORLIX_TRY(std::shared_ptr<const Bound> bound, current());
  ORLIX_TRY_VOID(rule(bound->pid == pid, "another browser process is bound"));
  return verify(*bound);
}

base::Result<void> BrowserBinding::verify_bound_browser_process() {
  ORLIX_TRY(std::shared_ptr<const Bound> bound, current());
  return verify_process(*bound);
}

base::Result<void> BrowserBinding::verify_browser_binding() {
  ORLIX_TRY(std::shared_ptr<const Bound> bound, current());
  return verify(*bound);
}

// Checks the viewer before it opens the browser process, and touches the browser's priority only
// after its job membership and processors have passed.
base::Result<BrowserBinding::Bound> BrowserBinding::make_binding(int pid) {
  ToolProcessSystem& system = topology_.system();
  ORLIX_TRY_VOID(rule(pid > 0 && pid != system.self_pid(), "the browser process id is not usable"));
  ORLIX_TRY(const int own_nice, topology_.viewer_nice());
  ORLIX_TRY_VOID(rule(own_nice >= 0 && own_nice <= kHighestBaseNice, "the viewer's priority is not supported"));
  const TopologyPolicy& policy = topology_.policy();
  ORLIX_TRY_VOID(rule(!policy.failed, policy.failure));
  ORLIX_TRY_VOID(topology_.check_viewer_threads());

  ORLIX_TRY(std::unique_ptr<HeldProcess> process, system.open_process(pid));
  Bound bound{.process = std::move(process), .host_mask = policy.host_mask, .pid = pid, .own_nice = own_nice};
  // The browser's processors are not known yet, so only the process part can be verified here.
  ORLIX_TRY_VOID(verify_process(bound));

  // With a control mask of 0b0001, 0b0110 can pass, while 0b0011 shares the control processor and
  // fails; an empty mask fails too.
  const auto off_control = [&policy](CpuMask m) {
    return m != 0 && (m & policy.control_mask) == 0 && within(m, policy.host_mask);
  };
  ORLIX_TRY(bound.browser_mask,
            topology_.settled_process_affinity(pid, policy.browser_mask(policy.host_mask), off_control));
  // The returned mask is tested again, so accepting it does not depend on how the settling ended.
  ORLIX_TRY_VOID(rule(off_control(bound.browser_mask), "the browser process may run on the control processor"));
  const int lowered = own_nice + kBrowserNiceStep;
  ORLIX_TRY(const int browser_nice, system.process_nice(pid));
  // Take a viewer at 0 and, say, a step of 5: a browser at 5 is left alone, 0 to 4 is changed to
  // 5, and -1 or 6 is refused.
  if (browser_nice != lowered) {
    ORLIX_TRY_VOID(rule(browser_nice >= own_nice && browser_nice < lowered,
                        "the browser process runs at an unsupported priority"));
    ORLIX_TRY_VOID(system.install_process_nice(pid, lowered));
  }
  // Reads everything back, so a priority that did not take hold, or a change made meanwhile, fails
  // the binding.
  ORLIX_TRY_VOID(verify(bound));
  return bound;
}

base::Result<void> BrowserBinding::verify_process(const Bound& bound) {
  ToolProcessSystem& system = topology_.system();
  ORLIX_TRY_VOID(rule(bound.pid > 0 && bound.pid != system.self_pid(), "the browser process id is not usable"));
  ORLIX_TRY_VOID(rule(bound.process->identity().pid == bound.pid, "the browser process is another one"));
  ORLIX_TRY(const MemberState state, system.member_state(*bound.process));
  // An ended process is told apart from one that left the job, so each gets its own message.
  ORLIX_TRY_VOID(rule(state != MemberState::gone, "the browser process ended"));
  return rule(state == MemberState::member, "the browser process left the viewer's job");
}

base::Result<void> BrowserBinding::verify(const Bound& bound) {
  ToolProcessSystem& system = topology_.system();
  // The process comes first because the reads below go by pid, a number the system can give to
  // another process after this one ends.
  ORLIX_TRY_VOID(verify_process(bound));
  const TopologyPolicy& policy = topology_.policy();
  ORLIX_TRY_VOID(rule(!policy.failed, policy.failure));
  ORLIX_TRY(const int own_nice, topology_.viewer_nice());
  // The browser's expected priority is counted from the recorded own_nice, so the viewer's must
  // not have moved.
  ORLIX_TRY_VOID(rule(own_nice == bound.own_nice, "the viewer's priority changed"));
  ORLIX_TRY_VOID(topology_.check_viewer_threads());
  ORLIX_TRY_VOID(rule(policy.host_mask == bound.host_mask, "the viewer's processors changed"));
  ORLIX_TRY_VOID(rule(bound.browser_mask != 0 && (bound.browser_mask & policy.control_mask) == 0 &&
                          within(bound.browser_mask, policy.host_mask),
                      "the browser's recorded processors are not usable"));
  // Stricter than at binding: only the recorded mask will do, even if another one would also avoid
  // the control processor.
  ORLIX_TRY(const CpuMask mask,
            topology_.settled_process_affinity(bound.pid, bound.browser_mask,
                                               [&bound](CpuMask m) { return m == bound.browser_mask; }));
  ORLIX_TRY_VOID(rule(mask == bound.browser_mask, "the browser process moved to other processors"));
  ORLIX_TRY(const int nice, system.process_nice(bound.pid));
  return rule(nice == bound.own_nice + kBrowserNiceStep, "the browser process's priority changed");
}

}  // namespace orlix::tool
