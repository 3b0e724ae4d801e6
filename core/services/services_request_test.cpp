/*
 * Feeds tables of JSON texts to the readers of the services and Ollama requests and compares the
 * typed result, the rebuilt JSON or the exact reason for a refusal. It also checks Ollama request
 * ids, the size limit of a frame and how a worker's reply becomes a value or an error. Reasons are
 * compared as whole texts, so a change of wording fails here.
 */
#include "core/services/services_request.hpp"

#include <gtest/gtest.h>

#include "core/services/control_frame.hpp"
#include "core/services/ollama_request.hpp"

namespace orlix::services {
namespace {

TEST(ServicesRequestTest, ReadsEachOperation) {
  EXPECT_EQ(read_services_request_text(R"({"op":"status"})")->op, ServicesOp::status);
  EXPECT_EQ(read_services_request_text(R"({"op":"stop","extra":[1]})")->op, ServicesOp::stop);
  // "op" comes second here, so the tag is found wherever it stands. The null credential must read
  // as absent, not as an empty string.
  const auto start = read_services_request_text(
      R"({"deviceId":"d","op":"start","actorId":"a","orgId":"o","credential":null,"notificationAccessToken":"t"})");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->start, (StartRequest{.device_id = "d", .credential = std::nullopt, .actor_id = "a", .org_id = "o",
                                        .notification_access_token = "t"}));
  // An empty token is accepted: the reader asks for a string and does not judge its content.
  const auto refresh = read_services_request_text(R"({"op":"refresh-session","accessToken":""})");
  ASSERT_TRUE(refresh.has_value());
  EXPECT_EQ(refresh->op, ServicesOp::refresh_session);
}

TEST(ServicesRequestTest, RefusalsAndTheirReasons) {
  // A null reason means that only the refusal is checked, not its text; it is used for the members
  // given twice.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {R"({})", "missing field `op`"},
      {R"({"op":"restart"})", "unknown variant `restart`, expected one of `status`, `start`, `stop`, `refresh-session`"},
      {R"({"op":1})", "invalid type: integer `1`, expected a string"},
      {R"({"op":"status","op":"stop"})", nullptr},
      {R"({"op":"start","deviceId":"d","actorId":"a"})", "missing field `orgId`"},
      {R"({"op":"start","deviceId":"d","actorId":"a","orgId":"o","x":1})",
       "unknown field `x`, expected one of `op`, `deviceId`, `credential`, `actorId`, `orgId`, `notificationAccessToken`"},
      {R"({"op":"start","deviceId":"d","actorId":"a","orgId":"o","credential":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"op":"start","deviceId":null,"actorId":"a","orgId":"o"})", "invalid type: null, expected a string"},
      {R"({"op":"start","deviceId":"d","deviceId":"e","actorId":"a","orgId":"o"})", nullptr},
      {R"({"op":"refresh-session"})", "missing field `accessToken`"},
      {R"({"op":"refresh-session","accessToken":"t","more":true})",
       "unknown field `more`, expected one of `op`, `accessToken`"},
      {R"([])", "invalid type: sequence, expected a map"},
      {R"("status")", "invalid type: string \"status\", expected a map"},
  };
  for (const auto& c : cases) {
    const auto result = read_services_request_text(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    if (c.reason != nullptr) {
      EXPECT_EQ(result.error().message, c.reason) << c.text;
    }
  }
}

TEST(OllamaRequestTest, ReadsAndWritesEachAction) {
  // The second text is what goes into the frame. Its member order is fixed (action, model, text,
  // history, and role before text) whatever the order of the input, and members ignored on
  // reading, such as "extra" or the "id" of cancel, do not reach it.
  const struct {
    const char* text;
    const char* frame_request;
  } cases[] = {
      {R"({"action":"models","extra":1})", R"({"action":"models"})"},
      {R"({"model":"m","action":"test"})", R"({"action":"test","model":"m"})"},
      {R"({"history":[{"text":"hi","role":"user"},{"role":"assistant","text":""}],"text":"q","model":"m","action":"ask"})",
       R"({"action":"ask","model":"m","text":"q","history":[{"role":"user","text":"hi"},{"role":"assistant","text":""}]})"},
      {R"({"action":"ask","model":"","text":"","history":[]})", R"({"action":"ask","model":"","text":"","history":[]})"},
      {R"({"action":"cancel","id":"x"})", R"({"action":"cancel"})"},
  };
  for (const auto& c : cases) {
    const auto request = read_ollama_request_text(c.text);
    ASSERT_TRUE(request.has_value()) << c.text << ": " << request.error().message;
    EXPECT_EQ(ollama_request_json(*request).dump(), c.frame_request) << c.text;
  }
  // Unlike "models" and "cancel", "test" refuses an extra member, and so does an entry of the
  // history. History is required for "ask", must be an array and takes no "system" role. The last
  // text shows that a repeated member is refused even for an action that ignores extra ones.
  const char* refused[] = {
      R"({"action":"test","model":"m","x":1})",
      R"({"action":"ask","model":"m","text":"t"})",
      R"({"action":"ask","model":"m","text":"t","history":[{"role":"system","text":"x"}]})",
      R"({"action":"ask","model":"m","text":"t","history":[{"role":"user","text":"x","at":1}]})",
      R"({"action":"ask","model":"m","text":"t","history":{}})",
      R"({"action":"pull"})",
      R"({"model":"m"})",
      R"({"action":"test","model":"m","model":"n"})",
      R"({"action":"models","action":"models"})",
  };
  for (const char* text : refused) EXPECT_FALSE(read_ollama_request_text(text).has_value()) << text;
}

TEST(OllamaRequestTest, RequestIds) {
  // 80 characters is the longest id accepted; the list below has one of 81.
  EXPECT_TRUE(is_ollama_request_id(std::string(80, 'a')));
  EXPECT_TRUE(is_ollama_request_id("Ab-09"));
  // The last one is a single accented letter in UTF-8: letters outside ASCII are refused, as are
  // the underscore and the space.
  for (std::string bad : {std::string(), std::string(81, 'a'), std::string("a_b"), std::string("a b"),
                          std::string("\xC3\xA9")}) {
    EXPECT_FALSE(is_ollama_request_id(bad)) << bad;
  }
}

TEST(OllamaRequestTest, FrameSizeLimit) {
  OllamaRequest request{.action = OllamaAction::test, .model = "", .text = "", .history = {}};
  // The size of the frame with an empty model. Every plain letter put into the model then adds
  // exactly one byte, which lets the next lines hit the limit to the byte.
  const std::size_t base = ollama_frame("id", ollama_request_json(request)).dump().size();
  // Brings the frame to kMaxOllamaFrameBytes - 1, the largest size that passes. One more letter
  // makes it equal to the limit and is refused, so the limit itself is excluded.
  request.model = std::string(kMaxOllamaFrameBytes - 1 - base, 'm');
  EXPECT_TRUE(check_ollama_frame_size(ollama_frame("id", ollama_request_json(request))).has_value());
  request.model += 'm';
  EXPECT_EQ(check_ollama_frame_size(ollama_frame("id", ollama_request_json(request))).error().message,
            kConversationTooLarge);
  // A control character counts as its escape: six bytes.
  request.model = std::string(kMaxOllamaFrameBytes - 1 - base - 6, 'm') + "\x01";
  EXPECT_TRUE(check_ollama_frame_size(ollama_frame("id", ollama_request_json(request))).has_value());
  // A lone 0xFF is not UTF-8 and cannot be written as JSON. It must come back as an ordinary
  // refusal, with a text other than the one for size.
  request.model = "\xFF";
  EXPECT_EQ(check_ollama_frame_size(ollama_frame("id", ollama_request_json(request))).error().message,
            kInvalidOllamaRequest);
}

TEST(OllamaRequestTest, ReplyOutcomes) {
  const Json frame = ollama_frame("q1", Json{{"action", "models"}});
  // Exactly one of value and error is set in each case. A null result is a success, a missing one
  // a failure. An "error" inside the result counts as a failure only when it is a string; as an
  // object it is passed on as data. "ok" must be the boolean true, and the id must equal the "q1"
  // of the frame.
  const struct {
    const char* reply;
    const char* value;   // the success value
    const char* error;   // or the failure
  } cases[] = {
      {R"({"protocolVersion":1,"id":"q1","ok":true,"result":null})", "null", nullptr},
      {R"({"protocolVersion":1,"id":"q1","ok":true,"result":{"models":["a"]}})", R"({"models":["a"]})", nullptr},
      {R"({"protocolVersion":1,"id":"q1","ok":true,"result":{"error":{"code":1}}})", R"({"error":{"code":1}})", nullptr},
      {R"({"protocolVersion":1,"id":"q1","ok":true,"result":{"error":"no model"}})", nullptr, "no model"},
      {R"({"protocolVersion":1,"id":"q1","ok":true})", nullptr, "The Ollama worker returned no result."},
      {R"({"protocolVersion":1,"id":"q1","ok":false,"result":1})", nullptr, "The desktop worker refused the Ollama request."},
      {R"({"protocolVersion":1,"id":"q1","ok":"true","result":1})", nullptr, "The desktop worker refused the Ollama request."},
      {R"({"protocolVersion":1,"id":"q2","ok":true,"result":1})", nullptr, "The desktop worker refused the Ollama request."},
      {R"({"protocolVersion":1,"ok":true,"result":1})", nullptr, "The desktop worker refused the Ollama request."},
  };
  for (const auto& c : cases) {
    const auto outcome = ollama_outcome(frame, Json::parse(c.reply));
    if (c.value != nullptr) {
      // Stops before the value is read, since an outcome that failed holds none.
      ASSERT_TRUE(outcome.has_value()) << c.reply;
      EXPECT_EQ(outcome->dump(), c.value) << c.reply;
    } else {
      ASSERT_FALSE(outcome.has_value()) << c.reply;
      EXPECT_EQ(outcome.error().message, c.error) << c.reply;
    }
  }
}

}  // namespace
}  // namespace orlix::services
