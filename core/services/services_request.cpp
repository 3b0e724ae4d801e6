/*
 * Reads "op" first and lets it decide which members are read next and whether leftovers are
 * refused. The first failure is returned at once, so a caller gets either a whole request or one
 * reason.
 */
#include "core/services/services_request.hpp"

#include "core/services/request_reader.hpp"

namespace orlix::services {

base::Result<ServicesRequest> read_services_request(const nlohmann::ordered_json& value) {
  ObjectReader reader(value);
  ORLIX_TRY(const std::string op, reader.required_string("op"));
  ServicesRequest out;
  // Returns without refuse_others, which is why extra members pass here.
  if (op == "status" || op == "stop") {
    out.op = op == "status" ? ServicesOp::status : ServicesOp::stop;
    return out;
  }
  if (op == "start") {
    out.op = ServicesOp::start;
    // The order of these reads shows in the reasons: the first missing member is the one named,
    // and an unknown member's text lists the names in this order.
    ORLIX_TRY(out.start.device_id, reader.required_string("deviceId"));
    ORLIX_TRY(out.start.credential, reader.optional_string("credential"));
    ORLIX_TRY(out.start.actor_id, reader.required_string("actorId"));
    ORLIX_TRY(out.start.org_id, reader.required_string("orgId"));
    ORLIX_TRY(out.start.notification_access_token, reader.optional_string("notificationAccessToken"));
    ORLIX_TRY_VOID(reader.refuse_others());
    return out;
  }
  if (op == "refresh-session") {
    out.op = ServicesOp::refresh_session;
    ORLIX_TRY(out.access_token, reader.required_string("accessToken"));
    ORLIX_TRY_VOID(reader.refuse_others());
    return out;
  }
  return unknown_variant(op, {"status", "start", "stop", "refresh-session"});
}

base::Result<ServicesRequest> read_services_request_text(std::string_view text) {
  ORLIX_TRY(const nlohmann::ordered_json value, parse_request_text(text));
  return read_services_request(value);
}

}  // namespace orlix::services
