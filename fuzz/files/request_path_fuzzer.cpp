// Runs the two readers of outside input in core/files on hostile bytes: the
// desktop_files request document and the lexical half of the local path
// check. Refusals are the normal outcome; a crash, a sanitizer report or an
// accepted input that breaks a promise of the headers is a finding.
//
// Input layout: byte 0 picks the mode, the rest is the data.
//   even: the data is a request text. An accepted request, written back
//         with the fields its action takes, must read as the same request;
//         a refusal must give a reason.
//   odd:  byte 1 is the length of the working folder, which follows; the
//         remaining bytes are the path argument. An accepted path must be
//         absolute and lexically normal, free of NUL, "." and ".."
//         components, every component passing the name rules (checked here
//         on its own terms), and a fixed point of the check.
// The same data is also judged as a single component by the name rules.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/utf8.hpp"
#include "core/files/files_request.hpp"
#include "core/files/path_safety.hpp"

namespace {

using namespace orlix;
using namespace orlix::files;
using Json = nlohmann::ordered_json;

void require(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "files fuzzer: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
  }
}

// The document a request came from, as far as its action reads it.
Json written_request(const FilesRequest& r) {
  Json doc = Json::object();
  doc["action"] = std::string(action_name(r.action));
  switch (r.action) {
    case FilesAction::read_chunk:
      doc["token"] = r.token;
      doc["offset"] = r.offset;
      doc["length"] = r.length;
      break;
    case FilesAction::acknowledge:
    case FilesAction::dismiss:
      doc["token"] = r.token;
      break;
    case FilesAction::begin_write:
      doc["token"] = r.token;
      doc["expectedRevision"] = r.expected_revision;
      doc["totalBytes"] = r.total_bytes;
      break;
    case FilesAction::write_chunk:
      doc["writeToken"] = r.token;
      doc["offset"] = r.offset;
      doc["base64"] = r.base64;
      break;
    case FilesAction::commit_write:
    case FilesAction::abort_write:
      doc["writeToken"] = r.token;
      break;
    case FilesAction::ready:
    case FilesAction::poll:
    case FilesAction::dismiss_refusals:
    case FilesAction::reset:
      break;
  }
  return doc;
}

void check_request(std::string_view text) {
  const auto request = parse_files_request_text(text);
  if (!request) {
    require(!request.error().reason.empty(), "refusal without a reason", text);
    return;
  }
  require(action_name(request->action) != "unknown", "accepted request has no action name", text);
  // Fields an action does not take are never filled in.
  if (request->action != FilesAction::begin_write) {
    require(request->expected_revision.empty() && request->total_bytes == 0, "begin_write field on another action",
            text);
  }
  const std::string again = written_request(*request).dump(-1, ' ', false, Json::error_handler_t::strict);
  const auto back = parse_files_request_text(again);
  require(back.has_value(), "written request is refused", again);
  require(*back == *request, "written request reads as another request", again);
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_reserved_device(std::string_view name) {
  const std::string stem = ascii_upper(name.substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 7> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$",
                                                             "CLOCK$"};
  for (std::string_view reserved : kNames) {
    if (stem == reserved) return true;
  }
  if (stem.size() < 4 || (!stem.starts_with("COM") && !stem.starts_with("LPT"))) return false;
  const std::string_view digit = std::string_view(stem).substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00B9" || digit == "\u00B2" ||
         digit == "\u00B3";
}

bool holds_forbidden_character(std::string_view name) {
  for (char32_t c : base::utf8::decode_lossy(name)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (std::u32string_view(U"<>:\"|?*\\").find(c) != std::u32string_view::npos) return true;
  }
  return false;
}

// What the header promises of a name the rules pass.
void check_accepted_name(std::string_view name, std::string_view context) {
  require(!name.empty(), "empty name passed", context);
  require(name != "." && name != "..", "dot name passed", context);
  require(name.back() != '.' && name.back() != ' ', "name ending in a dot or space passed", context);
  require(name.find('\0') == std::string_view::npos, "name with NUL passed", context);
  require(name.find('/') == std::string_view::npos, "name with a slash passed", context);
  require(!holds_forbidden_character(name), "name with a forbidden character passed", context);
  require(!is_reserved_device(name), "reserved device name passed", context);
}

void check_name(std::string_view name) {
  // Names arrive here already split at "/"; the rules say nothing of one.
  if (name.find('/') != std::string_view::npos || name == "." || name == "..") return;
  if (passes_name_rules(name)) check_accepted_name(name, name);
}

void check_path(std::string_view argument, std::string_view working_folder) {
  const auto path = normalize_local_path(argument, working_folder);
  if (!path) return;
  const std::string& out = *path;
  require(argument.size() <= kMaxPathArgumentBytes, "overlong argument accepted", out);
  require(argument.find('\0') == std::string_view::npos, "argument with NUL accepted", out);
  require(!argument.starts_with("//") && !argument.starts_with("\\\\"), "share-like argument accepted", out);
  require(out.starts_with('/'), "accepted path is not absolute", out);
  require(out == "/" || !out.ends_with('/'), "accepted path ends in a slash", out);
  require(out.find('\0') == std::string::npos, "accepted path holds NUL", out);
  if (out != "/") {
    std::size_t start = 1;
    for (;;) {
      const std::size_t slash = out.find('/', start);
      const std::string_view part =
          std::string_view(out).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      require(!part.empty(), "accepted path has an empty component", out);
      require(part != "." && part != "..", "accepted path has a dot component", out);
      check_accepted_name(part, out);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  // A resolved path is stored and checked again later: it must stay as it is.
  const auto again = normalize_local_path(out, "/");
  require(again.has_value() && *again == out, "accepted path is not a fixed point", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_name(input);
  if ((data[0] & 1) == 0) {
    check_request(input);
    return 0;
  }
  if (input.empty()) return 0;
  const std::size_t folder_size = std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
  check_path(input.substr(1 + folder_size), input.substr(1, folder_size));
  return 0;
}
