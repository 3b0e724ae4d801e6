/*
 * Pins the exact JSON written for a status, the verdict on good and broken readiness replies, and
 * the limits on notification tokens. The helpers build one reply that passes, and the table rows
 * after the first alter it in one or two places before accept_status_reply judges it. Failures are
 * compared by their sentence, which also shows which check speaks first when a reply breaks
 * several rules. Status and reply are built afresh for each row, so no row depends on another.
 */
#include "core/services/services_status.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/services/control_frame.hpp"

namespace orlix::services {
namespace {

// These three values repeat those in ready_status, because a report passes only if its manifest
// matches the verified bundle.
BundleManifest verified() {
  BundleManifest m;
  m.build_id = "b1";
  m.schema_version = "0.88.0";
  m.engine_version = "e1";
  return m;
}

Json reply_with(Json status, Json base = Json::object()) {
  Json reply = Json::object();
  reply["protocolVersion"] = 1;
  reply["id"] = "status";
  reply["ok"] = true;
  reply["status"] = std::move(status);
  // Members of `base` are written last, so they replace the defaults above or add to them.
  for (auto& [k, v] : base.items()) reply[k] = v;
  return reply;
}

// Two details are deliberate: the number 2 among the capabilities, which must be dropped rather
// than refused, and the service "extra", which is not ready and must not block "ready" because
// only kernel, pdf and assistant are required.
Json ready_status() {
  return Json::parse(R"({"state":"ready",
    "manifest":{"protocolVersion":1,"buildId":"b1","schemaVersion":"0.88.0","engineVersion":"e1","capabilities":["k",2,"p"]},
    "services":{"kernel":{"ready":true},"pdf":{"ready":true},"assistant":{"ready":true},"extra":{"ready":false}}})");
}

// Compares dumped text, not parsed values, so a change in member order fails too. Absent values
// must appear as null, not be left out.
TEST(ServicesStatusTest, TheOffStatusExactly) {
  EXPECT_EQ(services_status_json(off_status()).dump(),
            R"({"state":"off","enabled":false,"reason":null,"manifest":null,"resourceManifest":null,"services":{},)"
            R"("capabilities":[],"deviceId":null,"storedDevice":null})");
  ServicesStatus status = unavailable_status(true, "why");
  status.device_id = "d";
  status.stored_device = StoredDevice{"d", "a", "o"};
  EXPECT_EQ(services_status_json(status).dump(),
            R"({"state":"unavailable","enabled":true,"reason":"why","manifest":null,"resourceManifest":null,"services":{},)"
            R"("capabilities":[],"deviceId":"d","storedDevice":{"deviceId":"d","actorId":"a","orgId":"o"}})");
}

TEST(ServicesStatusTest, ReadinessReports) {
  const std::string fallback(kCloudFallback);
  // `state` does double duty: the expected state on success, the expected sentence on failure. A
  // row that should fail but is accepted is still caught, since no state equals a sentence. The
  // row with version 1.0 shows that the float is refused although it equals 1 numerically.
  const struct {
    const char* name;
    std::function<void(Json&)> change;  // on the reply
    std::string state;                 // or the failure text
    std::optional<std::string> reason;
  } cases[] = {
      {"ready", [](Json&) {}, "ready", std::nullopt},
      {"ready without manifest", [](Json& r) { r["status"].erase("manifest"); }, std::string(kReadinessUnproven), {}},
      {"ready without capabilities", [](Json& r) { r["status"]["manifest"]["capabilities"] = Json::array({1}); },
       std::string(kReadinessUnproven), {}},
      {"ready with services {}", [](Json& r) { r["status"]["services"] = Json::object(); },
       std::string(kReadinessUnproven), {}},
      {"pdf not ready", [](Json& r) { r["status"]["services"]["pdf"]["ready"] = false; },
       std::string(kReadinessUnproven), {}},
      {"kernel missing", [](Json& r) { r["status"]["services"].erase("kernel"); }, std::string(kReadinessUnproven), {}},
      {"degraded without manifest",
       [](Json& r) {
         // Only "ready" has to prove itself: a degraded report passes with a null manifest and
         // gets the cloud fallback as its reason.
         r["status"]["state"] = "degraded";
         r["status"]["manifest"] = nullptr;
       },
       "degraded", fallback},
      {"unavailable", [](Json& r) { r["status"]["state"] = "unavailable"; }, "unavailable", fallback},
      {"outstanding work", [](Json& r) { r["status"]["outstandingUnknown"] = true; }, "unknown",
       std::string(kBrokerUnknown)},
      {"outstanding work while degraded",
       [](Json& r) {
         // Outstanding work outranks the reported state, so the result is "unknown" and not
         // "degraded".
         r["status"]["state"] = "degraded";
         r["status"]["outstandingUnknown"] = true;
       },
       "unknown", std::string(kBrokerUnknown)},
      {"outstanding work with an incomplete ready",
       [](Json& r) {
         // The proof of "ready" still comes first: with no services the reply fails, and
         // outstanding work does not turn it into "unknown".
         r["status"]["outstandingUnknown"] = true;
         r["status"]["services"] = Json::object();
       },
       std::string(kReadinessUnproven), {}},
      {"another buildId", [](Json& r) { r["status"]["manifest"]["buildId"] = "b2"; }, std::string(kReadinessMismatch), {}},
      {"manifest version 1.0", [](Json& r) { r["status"]["manifest"]["protocolVersion"] = 1.0; },
       std::string(kReadinessMismatch), {}},
      {"unknown state", [](Json& r) { r["status"]["state"] = "starting"; }, std::string(kInvalidReadiness), {}},
      {"no status", [](Json& r) { r.erase("status"); }, std::string(kInvalidReadiness), {}},
      {"not ok", [](Json& r) { r["ok"] = false; }, std::string(kControlRefused), {}},
      {"protocol 2", [](Json& r) { r["protocolVersion"] = 2; }, std::string(kControlRefused), {}},
      {"another id", [](Json& r) { r["id"] = "bootstrap"; }, std::string(kStatusNotAcknowledged), {}},
  };
  for (const auto& c : cases) {
    ServicesStatus status = off_status();
    status.verified = std::make_shared<const BundleManifest>(verified());
    // Set here so the checks after the call can show that accepting a report keeps the enabled
    // flag and the device id.
    status.enabled = true;
    status.device_id = "d";
    Json reply = reply_with(ready_status());
    c.change(reply);
    const auto result = accept_status_reply(status, reply);
    if (!result) {
      EXPECT_EQ(result.error().message, c.state) << c.name;
      // The status started as "off", so any other state here means a check failed after the status
      // had already been written.
      EXPECT_EQ(status.state, "off") << c.name << ": a failed check leaves the status";
      continue;
    }
    EXPECT_EQ(status.state, c.state) << c.name;
    EXPECT_EQ(status.reason, c.reason) << c.name;
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.device_id, "d");
  }
}

TEST(ServicesStatusTest, WhatAReadyReportWrites) {
  ServicesStatus status = off_status();
  status.verified = std::make_shared<const BundleManifest>(verified());
  ASSERT_TRUE(apply_readiness(status, reply_with(ready_status())).has_value());
  // From ["k",2,"p"] only the strings remain, in their order, while the manifest compared next
  // still holds all three elements.
  EXPECT_EQ(status.capabilities, (std::vector<std::string>{"k", "p"}));
  EXPECT_EQ(status.manifest, ready_status()["manifest"]);
  EXPECT_EQ(status.services.dump(), ready_status()["services"].dump());

  // With no verified bundle there is nothing to compare against, so even a perfect report is
  // refused.
  ServicesStatus unverified = off_status();
  EXPECT_EQ(apply_readiness(unverified, reply_with(ready_status())).error().message, kNotVerified);
}

// The limit is inclusive: 16,384 bytes pass and 16,385 fail. An empty token passes. U+00A0 (C2 A0)
// passes while U+009F (C2 9F) fails, so control characters are judged by code point, not by byte.
TEST(ServicesStatusTest, NotificationTokens) {
  EXPECT_TRUE(check_notification_token("").has_value());
  EXPECT_TRUE(check_notification_token(std::string(kMaxNotificationTokenBytes, 't')).has_value());
  EXPECT_TRUE(check_notification_token("caf\xC3\xA9 \xC2\xA0").has_value());
  // The NUL token is built by count because a string made from the literal would end at the NUL
  // and be empty, which is accepted.
  for (std::string bad : {std::string(kMaxNotificationTokenBytes + 1, 't'), std::string("a\tb"), std::string("\x7F"),
                          std::string("\xC2\x9F"), std::string(1, '\0')}) {
    EXPECT_EQ(check_notification_token(bad).error().message, kInvalidSession);
  }
}

}  // namespace
}  // namespace orlix::services
