/*
 * Builds the client's JSON-RPC messages as ordered Json trees and turns a tree into the line that
 * goes out. request() sets the members shared by the messages that expect a reply, and the public
 * builders supply method and params. Json keeps members in the order of assignment, so the order
 * of the statements here is the order on the wire.
 */
#include "core/mcp/messages.hpp"

namespace orlix::mcp {
namespace {

Json request(std::int64_t id, std::string_view method, Json params) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  message["method"] = method;
  message["params"] = std::move(params);
  return message;
}

}  // namespace

// An indent of -1 keeps the dump on one line, and line feeds inside strings are escaped, so the
// one appended here is the only one in the result.
std::string message_line(const Json& message) {
  // Texts come from the web application and the bridge, which may hold
  // ill-formed UTF-8 in a string read leniently elsewhere; it is written as
  // U+FFFD rather than refused.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json initialize_request(std::string_view program_version) {
  Json client_info = Json::object();
  client_info["name"] = kClientName;
  client_info["version"] = program_version;
  Json params = Json::object();
  params["protocolVersion"] = kProtocolVersion;
  params["capabilities"] = Json::object();
  params["clientInfo"] = std::move(client_info);
  return request(kHandshakeId, "initialize", std::move(params));
}

// Has no "id": in JSON-RPC that makes it a notification, which gets no reply to wait for.
Json initialized_notification() {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = "notifications/initialized";
  return message;
}

Json model_info_request(std::int64_t id) {
  Json params = Json::object();
  params["name"] = "get_model_info";
  params["arguments"] = Json::object();
  return request(id, "tools/call", std::move(params));
}

Json tools_list_request(std::int64_t id) { return request(id, "tools/list", Json::object()); }

Json tools_call_request(std::int64_t id, std::string_view tool, const Json* arguments) {
  Json params = Json::object();
  params["name"] = tool;
  // The null test comes first, as is_object() needs a value to look at. The caller's object is
  // copied and stays unchanged.
  params["arguments"] = arguments != nullptr && arguments->is_object() ? *arguments : Json::object();
  return request(id, "tools/call", std::move(params));
}

}  // namespace orlix::mcp
