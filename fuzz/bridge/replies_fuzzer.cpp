// Hostile reply lines through id matching and the four readers, and the
// JSON the shell builds from what they accept: nothing may throw, a line
// that matches an id must read as JSON, and every request the client
// writes must read back with its own id, whatever tool name and arguments
// it was given.
//
// Input layout: byte 0 picks the id (0-7), the rest is the line (also used
// as a tool name and, when it parses, as a call's arguments).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/base/strict_json.hpp"
#include "core/base/white_space.hpp"
#include "core/bridge_tool/send_request.hpp"
#include "core/bridge_tool/tool_results.hpp"
#include "core/mcp/messages.hpp"
#include "core/mcp/replies.hpp"

namespace {

namespace mcp = orlix::mcp;
namespace bt = orlix::bridge_tool;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "replies fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int64_t id = data[0] & 0x07;
  const std::string_view line =
      orlix::base::trim_white_space(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  const bool matches = mcp::reply_matches(line, id);
  const std::optional<mcp::Json> reply = mcp::parse_reply(line);
  require(!matches || reply.has_value(), "a matching line does not parse");

  if (auto info = mcp::read_model_info(line)) {
    require(!info->file.empty() && !info->staad_version.empty(), "a model without a file or version");
  } else {
    (void)mcp::read_error_text(info.error());
  }
  if (auto census = mcp::read_census_tools(line)) {
    require(!census->empty(), "an empty census");
    (void)bt::census_json(*census).dump();
  }
  if (auto tools = mcp::read_bridge_tools(line)) {
    require(!tools->empty(), "an empty tool listing");
    for (const mcp::BridgeTool& tool : *tools)
      require(tool.input_schema.is_object(), "a schema that is no object");
    (void)bt::tools_on_json(*tools).dump();
  }
  if (auto outcome = mcp::read_call_result(line)) {
    require(!outcome->text.empty(), "a call result without text");
    (void)bt::call_reply_json(*outcome).dump();
  }

  const mcp::Json* arguments = reply ? &*reply : nullptr;
  for (const mcp::Json& request : {mcp::tools_call_request(id, line, arguments), mcp::model_info_request(id),
                                   mcp::tools_list_request(id), mcp::initialize_request(line)}) {
    const std::string written = mcp::message_line(request);
    require(written.back() == '\n' && written.find('\n') == written.size() - 1, "a request is not one line");
    const std::string_view body(written.data(), written.size() - 1);
    const auto read_back = orlix::base::parse_strict_json(body);
    require(read_back.has_value(), "a request does not read back");
    require(read_back->value("id", mcp::Json()) == request.value("id", mcp::Json()), "a request lost its id");
  }
  return 0;
}
