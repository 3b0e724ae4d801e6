/*
 * Finds the web view's browser process in two steps: one call pairs the job's members with their
 * program names, the other searches that list without asking the system again.
 */
#include "core/tool/browser_process.hpp"

#include <optional>

namespace orlix::tool {

base::Result<ProcessIdentity> find_browser_process(const std::vector<JobProgram>& listing,
                                                   const WebViewProcessKinds& kinds, int self_pid) {
  std::optional<ProcessIdentity> found;
  for (const JobProgram& member : listing) {
    if (member.identity.pid == self_pid) continue;
    const auto kind = kinds.find(member.program);
    // A program the table doesn't know is passed over like a helper.
    if (kind == kinds.end() || kind->second != kBrowserKind) continue;
    if (found) return base::fail("The web view has more than one browser process.");
    found = member.identity;
  }
  if (!found) return base::fail("The web view's browser process is not running.");
  return *found;
}

base::Result<std::vector<JobProgram>> list_job_programs(ToolProcessSystem& system) {
  ORLIX_TRY(std::vector<ProcessIdentity> members, system.job_members());
  std::vector<JobProgram> listing;
  for (const ProcessIdentity& member : members) {
    // A failed lookup fails the whole listing; only an empty name drops the member.
    ORLIX_TRY(std::optional<std::string> program, system.executable_name(member.pid));
    if (program) listing.push_back({member, std::move(*program)});
  }
  return listing;
}

}  // namespace orlix::tool
