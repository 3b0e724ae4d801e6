// Runs the three readers of outside input in core/workspace on hostile
// bytes: the desktop_workspace request, the recent-folder file and the
// relative path rules. Refusals are the normal outcome; a crash, a
// sanitizer report or an accepted input that breaks a promise of the
// headers is a finding.
//
// Input layout: byte 0 picks the mode (its value modulo 3), the rest is the
// data.
//   0: a request text. An accepted request, written back with the keys its
//      action reads, must read as the same request.
//   1: a recent-folders file. An accepted list, written as the program
//      writes it, must read back as the same list.
//   2: a relative path. Accepted components are non-empty, hold no
//      separator or NUL, are not "." or "..", pass the name rules, and
//      joined with "/" read as the same components.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/files/path_safety.hpp"
#include "core/workspace/recent_folders.hpp"
#include "core/workspace/workspace_paths.hpp"
#include "core/workspace/workspace_request.hpp"

namespace {

using namespace orlix::workspace;
using Json = nlohmann::ordered_json;

void require(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "workspace fuzzer: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
  }
}

Json written_request(const WorkspaceRequest& r) {
  Json doc = Json::object();
  doc["action"] = std::string(action_name(r.action));
  switch (r.action) {
    case WorkspaceAction::pick_folder:
    case WorkspaceAction::list_recent: break;
    case WorkspaceAction::open_recent: doc["id"] = r.id; break;
    case WorkspaceAction::write:
      doc["base64"] = r.base64;
      if (r.expected_revision) doc["expectedRevision"] = *r.expected_revision;
      [[fallthrough]];
    case WorkspaceAction::list:
    case WorkspaceAction::read:
    case WorkspaceAction::mkdir:
      doc["rootId"] = r.root_id;
      doc["path"] = r.path;
      break;
  }
  return doc;
}

void check_request(std::string_view text) {
  const auto request = parse_workspace_request_text(text);
  if (!request) {
    require(!request.error().message.empty(), "refusal without a reason", text);
    return;
  }
  require(action_name(request->action) != "unknown", "accepted request has no action name", text);
  if (request->action != WorkspaceAction::write) {
    require(request->base64.empty() && !request->expected_revision, "write field on another action", text);
  }
  const std::string again = written_request(*request).dump(-1, ' ', false, Json::error_handler_t::strict);
  const auto back = parse_workspace_request_text(again);
  require(back.has_value(), "written request is refused", again);
  require(*back == *request, "written request reads as another request", again);
}

void check_recent(std::string_view bytes) {
  const auto list = parse_recent_folders(bytes);
  if (!list) return;
  const std::string again = recent_folders_text(*list);
  const auto back = parse_recent_folders(again);
  require(back.has_value(), "written list is refused", again);
  require(*back == *list, "written list reads as another list", again);
}

void check_path(std::string_view text) {
  const auto parts = validate_relative_path(text, true);
  if (!parts) return;
  std::string joined;
  for (const std::string& part : *parts) {
    require(!part.empty() && part != "." && part != "..", "empty or dot component", text);
    require(part.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos,
            "separator or NUL in a component", text);
    require(orlix::files::passes_name_rules(part), "component fails the name rules", text);
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  const auto back = validate_relative_path(joined, true);
  require(back.has_value() && *back == *parts, "joined components read as other components", joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: check_request(input); break;
    case 1: check_recent(input); break;
    default: check_path(input); break;
  }
  return 0;
}
