#include "core/supervisor/run_once.hpp"

#include "core/base/utf8.hpp"
#include "core/base/white_space.hpp"
#include "core/supervisor/spawn_bridge.hpp"
#include "platform/pipe_io.hpp"

namespace orlix::supervisor {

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
  ORLIX_TRY(platform::ChildProcess child, spawn_bridge(plan, {}, our_env));
  platform::UniqueFd out = child.take_stdout();
  platform::UniqueFd err = child.take_stderr();
  auto outputs = platform::read_both_to_end(out.get(), err.get(), kRunKeepBytes);
  if (!outputs) {
    (void)child.kill();
    (void)child.wait();
    return std::unexpected(std::move(outputs).error());
  }
  ORLIX_TRY(const platform::ExitStatus status, child.wait());
  return RunOutput{.text = compose_run_text(outputs->first, outputs->second), .code = run_exit_code(status)};
}

}  // namespace orlix::supervisor
