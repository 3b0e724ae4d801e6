/*
 * Turns a JSON payload into the arguments and launch plan of a one-shot bridge run, and builds the
 * JSON that describes requests, tool lists and run reports. A payload passes through
 * parse_send_request, make_send_job and one_shot_plan, which calls send_args for the command line.
 * Parsing checks JSON types only; blank values and names that could pass as options are handled in
 * send_args. The functions share no state, so each works from its arguments alone.
 */
#include "core/bridge_tool/send_request.hpp"

#include <array>

#include "core/base/json_wording.hpp"
#include "core/base/strict_json.hpp"
#include "core/base/utf8.hpp"
#include "core/base/white_space.hpp"

namespace orlix::bridge_tool {
namespace {

std::unexpected<base::Error> invalid_type(std::string_view key, const Json& value, std::string_view expected) {
  return base::fail("invalid type for `" + std::string(key) + "`: " + base::describe_json_value(value) +
                    ", expected " + std::string(expected));
}

// A missing key succeeds and leaves `out` as it was, so the request's default stands. A key that
// is present with null is a type error, not a missing one.
base::Result<void> read_string(const Json& payload, std::string_view key, std::string& out) {
  auto it = payload.find(key);
  if (it == payload.end()) return {};
  if (!it->is_string()) return invalid_type(key, *it, "a string");
  out = it->get<std::string>();
  return {};
}

base::Result<void> read_bool(const Json& payload, std::string_view key, bool& out) {
  auto it = payload.find(key);
  if (it == payload.end()) return {};
  if (!it->is_boolean()) return invalid_type(key, *it, "a boolean");
  out = it->get<bool>();
  return {};
}

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// Steps by whole code points, because a byte-wise test would misfire: U+00C9 is stored as C3 89,
// and 89 alone falls in the 7F to 9F control range.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const base::utf8::Decoded d = base::utf8::decode_one(text, i);
    if (d.code_point < 0x20 || (d.code_point >= 0x7F && d.code_point <= 0x9F)) return true;
    i += d.length;
  }
  return false;
}

// The bridge reads "--name value" pairs: a selector must not pose as one of
// the options the shell itself passes, or as anything but a plain name.
bool passable_selector(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kReserved = {"document", "dry-run", "name", "title",
                                                                "from-selection"};
  // An equals sign would slip past the reserved list below: "name=x" is not equal to "name", yet
  // would be passed as "--name=x".
  if (name.empty() || name.front() == '-' || name.find('=') != std::string_view::npos) return false;
  if (has_control_character(name)) return false;
  return std::find(kReserved.begin(), kReserved.end(), name) == kReserved.end();
}

}  // namespace

base::Result<SendRunRequest> parse_send_request(std::string_view payload) {
  auto parsed = base::parse_strict_json(payload);
  if (!parsed) return base::fail(std::move(parsed.error().message));
  const Json& value = *parsed;
  if (!value.is_object())
    return base::fail("invalid type: " + base::describe_json_value(value) + ", expected a map");
  SendRunRequest request;
  auto tool = value.find("tool");
  // Tested here because read_string takes a missing key as success. An empty string still counts
  // as present.
  if (tool == value.end()) return base::fail("missing field `tool`");
  ORLIX_TRY_VOID(read_string(value, "tool", request.tool));
  ORLIX_TRY_VOID(read_bool(value, "fromSelection", request.from_selection));
  ORLIX_TRY_VOID(read_string(value, "documentId", request.document_id));
  ORLIX_TRY_VOID(read_string(value, "name", request.name));
  ORLIX_TRY_VOID(read_string(value, "title", request.title));
  ORLIX_TRY_VOID(read_bool(value, "dryRun", request.dry_run));
  if (auto selectors = value.find("selectors"); selectors != value.end()) {
    if (!selectors->is_object()) return invalid_type("selectors", *selectors, "a map");
    for (auto it = selectors->begin(); it != selectors->end(); ++it) {
      // The error names `selectors` as a whole, not the entry that has the wrong type.
      if (!it->is_string()) return invalid_type("selectors", *it, "a string");
      request.selectors[it.key()] = it->get<std::string>();
    }
  }
  return request;
}

Json send_request_json(const SendRunRequest& request) {
  // Starts as an object so that no selectors are written as {}, which parse_send_request accepts;
  // it refuses null.
  Json selectors = Json::object();
  for (const auto& [name, value] : request.selectors) selectors[name] = value;
  Json payload = Json::object();
  payload["tool"] = request.tool;
  payload["fromSelection"] = request.from_selection;
  payload["selectors"] = std::move(selectors);
  payload["documentId"] = request.document_id;
  payload["name"] = request.name;
  payload["title"] = request.title;
  payload["dryRun"] = request.dry_run;
  return payload;
}

// A document id that is not blank selects the existing table, and the name and title are then
// dropped. An id of only spaces counts as none. The id is stored untrimmed; send_args trims it.
SendJob make_send_job(SendRunRequest request) {
  SendTarget target = NewSheet{.name = std::move(request.name), .title = std::move(request.title)};
  if (!base::trim_white_space(request.document_id).empty()) {
    target = ExistingTable{.document_id = std::move(request.document_id)};
  }
  return SendJob{.tool = std::move(request.tool),
                 .target = std::move(target),
                 .selectors = std::move(request.selectors),
                 .from_selection = request.from_selection,
                 .dry_run = request.dry_run};
}

// On failure the error is the bare refused name, which refused_name_text can put into a sentence.
std::expected<std::vector<std::string>, std::string> send_args(const SendJob& job) {
  const auto* existing = std::get_if<ExistingTable>(&job.target);
  if (job.tool.starts_with('-')) return std::unexpected(job.tool);
  // Tool "t" with selector case = " 1 ", document "d" and a dry run gives: refresh t --case 1
  // --document d --dry-run.
  std::vector<std::string> args = {existing ? "refresh" : "send", job.tool};
  for (const auto& [name, value] : job.selectors) {
    std::string given = trimmed(value);
    // Blank selectors are skipped before their name is checked, so "-x" with a blank value is
    // ignored, while "-x" with "1" refuses the whole job.
    if (given.empty()) continue;
    if (!passable_selector(name)) return std::unexpected(name);
    args.push_back("--" + name);
    args.push_back(std::move(given));
  }
  if (job.from_selection) args.emplace_back("--from-selection");
  if (existing) {
    args.emplace_back("--document");
    args.push_back(trimmed(existing->document_id));
  } else {
    const auto& sheet = std::get<NewSheet>(job.target);
    args.emplace_back("--name");
    // The name is passed even when it trims to nothing, unlike the title, which is then left out.
    args.push_back(trimmed(sheet.name));
    if (std::string title = trimmed(sheet.title); !title.empty()) {
      args.emplace_back("--title");
      args.push_back(std::move(title));
    }
  }
  if (job.dry_run) args.emplace_back("--dry-run");
  return args;
}

std::string refused_name_text(std::string_view name) {
  return "Send to Orlix cannot pass the name \"" + std::string(name) + "\" to the bridge.";
}

// A refused name comes back unchanged from send_args, and no plan is made.
std::expected<supervisor::LaunchPlan, std::string> one_shot_plan(std::string program, const SendJob& job,
                                                                 shell::ChildEnvironment environment) {
  auto args = send_args(job);
  if (!args) return std::unexpected(std::move(args.error()));
  return supervisor::LaunchPlan{.program = std::move(program),
                                .arguments = std::move(*args),
                                .environment = std::move(environment)};
}

// Keeps the census order; an empty census gives [] rather than null.
Json census_json(const std::vector<mcp::CensusTool>& census) {
  Json out = Json::array();
  for (const mcp::CensusTool& tool : census) {
    Json entry = Json::object();
    entry["name"] = tool.name;
    entry["arguments"] = tool.arguments;
    out.push_back(std::move(entry));
  }
  return out;
}

Json send_report_json(int code, std::string_view text, bool dry_run) {
  Json report = Json::object();
  report["code"] = code;
  report["text"] = text;
  report["dryRun"] = dry_run;
  return report;
}

}  // namespace orlix::bridge_tool
