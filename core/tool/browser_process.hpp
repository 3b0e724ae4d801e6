#pragma once
// Which process of the viewer's job is the web view's browser process: the
// one member whose program the engine's kinds table names as the browser
// (WebKit's network process). The web view itself cannot say, so the job
// is asked.
//
// find_browser_process (pure): exactly one member other than the viewer
// must run the browser program; none, or more than one, is a failure.
// list_job_programs: the job's members with their program names; a member
// that ended since the listing is left out.
// Errors: sentences for diagnostics; the hardening step shows its own.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(auto listing, list_job_programs(system));
//   ORLIX_TRY(ProcessIdentity browser, find_browser_process(listing, kinds, system.self_pid()));

#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/tool/process_system.hpp"
#include "core/tool/renderer_census.hpp"

namespace orlix::tool {

struct JobProgram {
  ProcessIdentity identity;
  std::string program;
};

base::Result<ProcessIdentity> find_browser_process(const std::vector<JobProgram>& listing,
                                                   const WebViewProcessKinds& kinds, int self_pid);

base::Result<std::vector<JobProgram>> list_job_programs(ToolProcessSystem& system);

}  // namespace orlix::tool
