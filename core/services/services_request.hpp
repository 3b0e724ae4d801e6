#pragma once
// The `request` argument of desktop_services, read strictly into a typed
// request. An object tagged by "op":
//   "status", "stop"      other members are ignored
//   "start"               "deviceId", "actorId", "orgId" (strings,
//                         required), "credential", "notificationAccessToken"
//                         (strings, optional; null is absent); any other
//                         member is refused
//   "refresh-session"     "accessToken" (string, required); nothing else
// A missing "op", another tag, a missing member or one of the wrong type is
// refused with the reader's reason; read from the raw text, a member given
// twice anywhere is refused too.
// Pure; any thread.
//
// Usage:
//   auto request = read_services_request_text(raw_request_text);
//   if (!request) reject("invalid args `request` for command `desktop_services`: " + request.error().message);

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::services {

enum class ServicesOp { status, start, stop, refresh_session };

struct StartRequest {
  std::string device_id = {};
  std::optional<std::string> credential = std::nullopt;
  std::string actor_id = {};
  std::string org_id = {};
  std::optional<std::string> notification_access_token = std::nullopt;
  friend bool operator==(const StartRequest&, const StartRequest&) = default;
};

struct ServicesRequest {
  ServicesOp op = ServicesOp::status;
  StartRequest start = {};        // op start
  std::string access_token = {};  // op refresh_session
  friend bool operator==(const ServicesRequest&, const ServicesRequest&) = default;
};

base::Result<ServicesRequest> read_services_request(const nlohmann::ordered_json& value);
base::Result<ServicesRequest> read_services_request_text(std::string_view text);

}  // namespace orlix::services
