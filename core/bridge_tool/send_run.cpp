/*
 * Takes a job to its report through three steps in order: environment, argument list, process. A
 * step that fails returns its own report at once, so the later ones do not happen. A finished run
 * passes on its own code and text.
 */
#include "core/bridge_tool/send_run.hpp"

#include <cstdio>

#include "core/supervisor/run_once.hpp"
#include "core/supervisor/spawn_bridge.hpp"

namespace orlix::bridge_tool {

Json run_send_job(const SendJob& job, const SendContext& context) {
  std::optional<shell::ChildEnvironment> environment;
  if (job.needs_credentials()) {
    // The store must not be null on this path; a dry run for a new sheet does not touch it.
    auto credentials = credentials_for_run(*context.store, context.base_url);
    if (!credentials) {
      // The report's text is the page's fixed one; why the store failed is
      // only for the diagnostics.
      std::fprintf(context.diagnostics, "Orlix Desktop: the bridge token could not be read \xE2\x80\x94 %s\n",
                   credentials.error().c_str());
      std::fflush(context.diagnostics);
      return send_report_json(2, kNeedsCredentialsText, job.dry_run);
    }
    // The credentials may be an empty optional here, when nothing usable was found; that and an
    // occupied config path both end as no environment.
    environment = supervisor::bridge_env_with_credentials(context.env, std::move(*credentials));
    if (!environment) return send_report_json(2, kNeedsCredentialsText, job.dry_run);
  } else {
    environment = supervisor::bridge_env_without_credentials(context.env);
  }
  auto plan = one_shot_plan(context.program, job, std::move(*environment));
  if (!plan) return send_report_json(-1, refused_name_text(plan.error()), job.dry_run);
  plan->job_host = context.job_host;
  auto run = supervisor::run_once(*plan, context.our_env);
  if (!run) {
    return send_report_json(-1, supervisor::start_failure_text(context.program, run.error().code), job.dry_run);
  }
  return send_report_json(run->code, run->text, job.dry_run);
}

}  // namespace orlix::bridge_tool
