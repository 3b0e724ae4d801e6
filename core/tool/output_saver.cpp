/*
 * Makes one attempt to copy a finished download to its destination, then cleans up whatever the
 * outcome. save folds each refusal and write error into false, which tool_output_saver turns into
 * a single box.
 */
#include "core/tool/output_saver.hpp"

#include "core/tool/output_destination.hpp"

namespace orlix::tool {
namespace {

bool save(const ToolOutputJob& job, ToolOutputSaverEnvironment& env) {
  const auto download = env.files.lstat(job.download_path);
  if (!download || download->type != platform::FileType::regular) return false;
  if (download->size > kMaxToolOutputBytes || download->size != job.announced_size) return false;
  if (!job.completed || !job.size_matches) return false;
  if (!check_tool_output_destination(env.files, job.destination, job.kind)) return false;
  return write_tool_output(env.files, job.download_path, job.destination, job.announced_size, env.open_folder)
      .has_value();
}

// The pause follows the last attempt too, so 20 failures take about 2,000 ms, during which the
// gate stays claimed.
void delete_download(const std::string& path, ToolOutputSaverEnvironment& env) {
  for (int attempt = 0; attempt < kDownloadDeleteAttempts; ++attempt) {
    if (env.files.unlink(path)) return;
    if (!env.files.lstat(path)) return;  // gone after all
    env.clock.sleep_ms(kDownloadDeletePauseMs);
  }
}

}  // namespace

void tool_output_saver(const ToolOutputJob& job, ToolOutputSaverEnvironment environment) {
  if (!save(job, environment)) environment.show_error(kToolOutputTitle, kToolOutputFailed);
  delete_download(job.download_path, environment);
  // Set before the release, so that no new save can claim the gate between the two calls.
  environment.gate.hold_off(environment.clock.awake_ms());
  environment.gate.release();
}

}  // namespace orlix::tool
