/*
 * Builds the services status shown to callers and updates it from the worker's replies. A reply
 * passes the check of its id, then apply_readiness compares it with the verified bundle and only
 * then copies it into the status, which services_status_json writes out. The helpers at the top
 * treat a missing member and one of the wrong type alike, so a malformed reply ends as a refusal
 * and not as an exception.
 */
#include "core/services/services_status.hpp"

#include "core/base/utf8.hpp"

namespace orlix::services {
namespace {

using Json = nlohmann::ordered_json;

using base::fail;

bool has_text(const Json& object, std::string_view name, std::string_view want) {
  const auto it = object.find(std::string(name));
  return it != object.end() && it->is_string() && it->get<std::string>() == want;
}

// Only the JSON boolean counts: "true" as a string or the number 1 gives false.
bool is_true(const Json& object, std::string_view name) {
  const auto it = object.find(std::string(name));
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A version written as 1.0 is a floating-point number in JSON terms here and is not accepted.
bool is_integer_one(const Json& object, std::string_view name) {
  const auto it = object.find(std::string(name));
  return it != object.end() && it->is_number_integer() && it->get<std::int64_t>() == 1;
}

Json stored_device_json(const std::optional<StoredDevice>& device) {
  if (!device) return nullptr;
  Json out = Json::object();
  out["deviceId"] = device->device_id;
  out["actorId"] = device->actor_id;
  out["orgId"] = device->org_id;
  return out;
}

}  // namespace

ServicesStatus off_status() { return ServicesStatus{}; }

ServicesStatus unavailable_status(bool enabled, std::string reason) {
  ServicesStatus out;
  out.state = "unavailable";
  out.enabled = enabled;
  out.reason = std::move(reason);
  return out;
}

// Members keep the order in which they are set, since the type is ordered_json. Absent values are
// written as null and not left out, so the object has the same members in every state.
Json services_status_json(const ServicesStatus& status) {
  Json out = Json::object();
  out["state"] = status.state;
  out["enabled"] = status.enabled;
  out["reason"] = status.reason ? Json(*status.reason) : Json(nullptr);
  out["manifest"] = status.manifest;
  // The pointer is null while no bundle has been verified.
  out["resourceManifest"] = resource_summary_json(status.verified.get());
  out["services"] = status.services;
  out["capabilities"] = status.capabilities;
  out["deviceId"] = status.device_id ? Json(*status.device_id) : Json(nullptr);
  out["storedDevice"] = stored_device_json(status.stored_device);
  return out;
}

bool required_services_ready(const Json& services) {
  if (!services.is_object()) return false;
  for (std::string_view name : {"kernel", "pdf", "assistant"}) {
    const auto it = services.find(std::string(name));
    if (it == services.end() || !it->is_object() || !is_true(*it, "ready")) return false;
  }
  return true;
}

// Everything is checked and gathered in local variables first, and status is written only after
// the last check. A refused reply therefore leaves the earlier status whole. The enabled flag and
// the device members are not touched in either case.
base::Result<void> apply_readiness(ServicesStatus& status, const Json& reply) {
  if (!reply.is_object() || !is_integer_one(reply, "protocolVersion") || !is_true(reply, "ok")) {
    return fail(kControlRefused);
  }
  const auto readiness = reply.find("status");
  if (readiness == reply.end() || !readiness->is_object()) return fail(kInvalidReadiness);
  const auto state_it = readiness->find("state");
  // A missing state or one that is not a string becomes empty, which the next check refuses.
  const std::string state = state_it != readiness->end() && state_it->is_string() ? state_it->get<std::string>() : "";
  if (state != "ready" && state != "degraded" && state != "unavailable") return fail(kInvalidReadiness);

  Json manifest = nullptr;
  std::vector<std::string> capabilities;
  if (const auto m = readiness->find("manifest"); m != readiness->end() && !m->is_null()) {
    // A manifest from the worker means something only in comparison with a verified bundle, so
    // without one it is refused.
    if (!status.verified) return fail(kNotVerified);
    const BundleManifest& bundle = *status.verified;
    if (!m->is_object() || !is_integer_one(*m, "protocolVersion") || !has_text(*m, "buildId", bundle.build_id) ||
        !has_text(*m, "schemaVersion", bundle.schema_version) || !has_text(*m, "engineVersion", bundle.engine_version)) {
      return fail(kReadinessMismatch);
    }
    manifest = *m;
    if (const auto c = m->find("capabilities"); c != m->end() && c->is_array()) {
      for (const Json& element : *c) {
        // Elements that are not strings are skipped without an error: ["a", 5] gives one
        // capability.
        if (element.is_string()) capabilities.push_back(element.get<std::string>());
      }
    }
  }
  Json services = Json::object();
  if (const auto s = readiness->find("services"); s != readiness->end() && s->is_object()) services = *s;

  // "ready" has to be proven by a manifest, at least one capability and all required services.
  // "degraded" and "unavailable" pass without any of these.
  if (state == "ready" && (manifest.is_null() || capabilities.empty() || services.empty() ||
                           !required_services_ready(services))) {
    return fail(kReadinessUnproven);
  }
  // Takes precedence over the reported state, even "ready". It is read after the proof above, so
  // an unproven "ready" is still refused rather than turned into "unknown".
  const bool unknown = is_true(*readiness, "outstandingUnknown");
  status.state = unknown ? "unknown" : state;
  status.manifest = std::move(manifest);
  status.capabilities = std::move(capabilities);
  status.services = std::move(services);
  if (unknown) {
    status.reason = std::string(kBrokerUnknown);
  } else if (state == "ready") {
    // Clears a reason left by an earlier reply or by unavailable_status.
    status.reason.reset();
  } else {
    status.reason = std::string(kCloudFallback);
  }
  return {};
}

// The id is checked first, so an answer to another request is reported as not acknowledged and its
// content is not looked at.
base::Result<void> accept_status_reply(ServicesStatus& status, const Json& reply) {
  if (!reply.is_object() || !has_text(reply, "id", "status")) return fail(kStatusNotAcknowledged);
  return apply_readiness(status, reply);
}

base::Result<void> check_bootstrap_reply(const Json& reply) {
  if (!reply.is_object() || !has_text(reply, "id", "bootstrap")) return fail(kBootstrapNotAcknowledged);
  return {};
}

base::Result<void> check_session_reply(const Json& reply) {
  if (!reply.is_object() || !has_text(reply, "id", "session") || !is_true(reply, "ok")) {
    return fail(kSessionNotAcknowledged);
  }
  return {};
}

// The limit counts bytes, not characters; a token of exactly that size passes, and so does an
// empty one.
base::Result<void> check_notification_token(std::string_view token) {
  if (token.size() > kMaxNotificationTokenBytes) return fail(kInvalidSession);
  for (std::size_t at = 0; at < token.size();) {
    const base::utf8::Decoded d = base::utf8::decode_one(token, at);
    if (is_control_character(d.code_point)) return fail(kInvalidSession);
    // Steps over the whole character, so that the next round does not start in the middle of a
    // multi-byte one.
    at += d.length;
  }
  return {};
}

}  // namespace orlix::services
