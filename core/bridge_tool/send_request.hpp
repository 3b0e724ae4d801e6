#pragma once
// "Send to Orlix": the payload of "shell://send-run", the job made of it,
// the one-shot command line, and the payloads of the reports and census.
//   - parse_send_request: a JSON object read by the strict reader (a key
//     given twice anywhere refuses the whole payload); "tool" (string) is
//     required; "fromSelection" and "dryRun" booleans, "documentId",
//     "name" and "title" strings, "selectors" an object of strings, each
//     absent meaning false or empty; any other type, null included,
//     refuses the whole payload; other keys are ignored.
//   - send_request_json: the request written back as a payload (every key,
//     selectors in name order) that parse_send_request reads to the same
//     request.
//   - make_send_job: an existing table when documentId, trimmed of Unicode
//     white space, is not empty; otherwise a new sheet.
//   - send_args: "send" (new) or "refresh" (existing), the tool as given,
//     then for each selector in ascending byte order of its name whose
//     trimmed value is not blank "--"+name and the trimmed value,
//     "--from-selection", then "--document" and the trimmed id, or "--name"
//     and the trimmed name (even when empty) and, when not blank, "--title"
//     and the trimmed title; "--dry-run" last.
//     A name the bridge could read as one of its own options is refused
//     with that name, and no process may run: a tool starting with "-", or
//     a passed selector name that is empty, starts with "-", holds "=" or a
//     control character, or is document, dry-run, name, title or
//     from-selection. refused_name_text gives the report's sentence.
//   - needs_credentials: every job but a dry run for a new sheet.
//   - census_json: [{"name","arguments":[...]}] in the bridge's order.
//   - send_report_json: {"code","text","dryRun"}.
// Pure functions; any thread.
//
// Usage:
//   ORLIX_TRY(SendRunRequest request, parse_send_request(payload));
//   const SendJob job = make_send_job(std::move(request));
//   auto plan = one_shot_plan(program, job, env);
//   if (!plan) emit(send_report_json(-1, refused_name_text(plan.error()), job.dry_run));

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/mcp/replies.hpp"
#include "core/supervisor/launch_plan.hpp"

namespace orlix::bridge_tool {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kNeedsCredentialsText =
    "Send to Orlix needs a usable stored token and deployment. Check the Token row in Settings.";

struct SendRunRequest {
  std::string tool;
  bool from_selection = false;
  std::map<std::string, std::string> selectors = {};  // ascending byte order of the names
  std::string document_id = {};
  std::string name = {};
  std::string title = {};
  bool dry_run = false;
  friend bool operator==(const SendRunRequest&, const SendRunRequest&) = default;
};

base::Result<SendRunRequest> parse_send_request(std::string_view payload);
Json send_request_json(const SendRunRequest& request);

struct NewSheet {
  std::string name;   // as received
  std::string title;  // as received
  friend bool operator==(const NewSheet&, const NewSheet&) = default;
};

struct ExistingTable {
  std::string document_id;  // as received
  friend bool operator==(const ExistingTable&, const ExistingTable&) = default;
};

using SendTarget = std::variant<NewSheet, ExistingTable>;

struct SendJob {
  std::string tool;
  SendTarget target;
  std::map<std::string, std::string> selectors;
  bool from_selection = false;
  bool dry_run = false;
  bool needs_credentials() const { return !(dry_run && std::holds_alternative<NewSheet>(target)); }
};

SendJob make_send_job(SendRunRequest request);

// The argument list, or the name that may not be passed.
std::expected<std::vector<std::string>, std::string> send_args(const SendJob& job);
std::string refused_name_text(std::string_view name);

std::expected<supervisor::LaunchPlan, std::string> one_shot_plan(std::string program, const SendJob& job,
                                                                 shell::ChildEnvironment environment);

Json census_json(const std::vector<mcp::CensusTool>& census);
Json send_report_json(int code, std::string_view text, bool dry_run);

}  // namespace orlix::bridge_tool
