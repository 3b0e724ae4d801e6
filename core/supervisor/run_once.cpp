#include "core/supervisor/run_once.hpp"

#include <chrono>

#include "core/base/utf8.hpp"
#include "core/base/white_space.hpp"
#include "core/supervisor/spawn_bridge.hpp"
#include "platform/pipe_io.hpp"

namespace orlix::supervisor {
namespace {

// The job host tells the status as soon as it has reaped the run, which has
// ended already: this only bounds a host that went wrong.
constexpr std::chrono::seconds kExitStatusWait{10};

}  // namespace

std::string compose_run_text(std::string_view out, std::string_view err) {
  std::string text = base::utf8::to_valid_lossy(out);
  const std::string err_text = base::utf8::to_valid_lossy(err);
  if (base::trim_white_space(err_text).empty()) return text;
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text + err_text;
}

int run_exit_code(const platform::ExitStatus& status) {
  if (status.kind == platform::ExitStatus::Kind::signalled) return 128 + status.value;
  return status.value;
}

platform::OsResult<RunOutput> run_once(const LaunchPlan& plan, const platform::EnvironmentLookup& our_env) {
  // The run's job ends with `run` when this returns: what the run left
  // behind goes with it.
  ORLIX_TRY(platform::HostedWorker run, spawn_bridge(plan, {}, our_env));
  platform::UniqueFd out = run.take_stdout();
  platform::UniqueFd err = run.take_stderr();
  auto outputs = platform::read_both_to_end(out.get(), err.get(), kRunKeepBytes);
  if (!outputs) {
    (void)run.kill_worker();
    return std::unexpected(std::move(outputs).error());
  }
  ORLIX_TRY_VOID(run.wait_worker());
  ORLIX_TRY(const platform::ExitStatus status, run.worker_exit_status(kExitStatusWait));
  return RunOutput{.text = compose_run_text(outputs->first, outputs->second), .code = run_exit_code(status)};
}

}  // namespace orlix::supervisor
