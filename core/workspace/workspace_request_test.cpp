/*
 * Checks the request parser with tables of JSON texts, comparing whole requests on success and
 * exact messages on refusal. The texts go straight to parse_workspace_request_text, except in the
 * test of the surrounding call, which starts from read_workspace_call_request. A last test feeds
 * the names from action_name back through the parser, which ties the two directions together.
 * Because messages are compared word for word, a change of wording or of the order of checks fails
 * here.
 */
#include "core/workspace/workspace_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orlix::workspace {
namespace {

using R = WorkspaceRequest;
using A = WorkspaceAction;

// Comparing the whole struct also proves that ignored keys leave no trace: mkdir with "base64":5
// is accepted, and its base64 member must still be empty.
TEST(WorkspaceRequestTest, EveryActionReadsItsKeysAndIgnoresOthers) {
  struct Case {
    std::string_view text;
    // Members left out of the initializer keep their defaults, so a case names only what the text
    // should set. An empty path or a rootId of 0 equals the default and is therefore not spelled
    // out.
    WorkspaceRequest want;
  };
  // The cases cover keys in another order, ignored keys of the wrong type, and an optional key
  // that is absent, null or given. In the list_recent case rootId is a string, which passes
  // because that action reads no fields.
  const Case cases[] = {
      {R"({"action":"pick_folder"})", R{.action = A::pick_folder}},
      {R"({"action":"list_recent","rootId":"x","extra":[1,{"a":1}]})", R{.action = A::list_recent}},
      {R"({"action":"open_recent","id":"abc"})", R{.action = A::open_recent, .id = "abc"}},
      {R"({"action":"list","rootId":1,"path":""})", R{.action = A::list, .root_id = 1}},
      {R"({"path":"a\\b","rootId":7,"action":"read"})", R{.action = A::read, .root_id = 7, .path = "a\\b"}},
      {R"({"action":"mkdir","rootId":0,"path":"x","base64":5})", R{.action = A::mkdir, .path = "x"}},
      {R"({"action":"write","rootId":2,"path":"a.orlix","base64":"AA=="})",
       R{.action = A::write, .root_id = 2, .path = "a.orlix", .base64 = "AA=="}},
      {R"({"action":"write","rootId":2,"path":"a.orlix","base64":"","expectedRevision":null})",
       R{.action = A::write, .root_id = 2, .path = "a.orlix"}},
      {R"({"action":"write","rootId":2,"path":"a.orlix","base64":"","expectedRevision":"r"})",
       R{.action = A::write, .root_id = 2, .path = "a.orlix", .expected_revision = "r"}},
      // The largest rootId, and "-0", which is still 0.
      {R"({"action":"list","rootId":18446744073709551615,"path":""})",
       R{.action = A::list, .root_id = 18446744073709551615u}},
      {R"({"action":"list","rootId":-0,"path":""})", R{.action = A::list}},
      // A key the action does not define may repeat, at any depth.
      {R"({"action":"list","rootId":1,"path":"","note":1,"note":{"x":1,"x":2}})",
       R{.action = A::list, .root_id = 1}},
      {R"({"action":"open_recent","id":"a","rootId":1,"rootId":2})", R{.action = A::open_recent, .id = "a"}},
      // Names are compared decoded.
      {R"({"\u0061ction":"read","rootId":3,"pa\u0074h":"x.orlix"})",
       R{.action = A::read, .root_id = 3, .path = "x.orlix"}},
  };
  for (const Case& c : cases) {
    auto got = parse_workspace_request_text(c.text);
    // ASSERT ends the test here on a refusal, since the next line dereferences the result and that
    // needs a value.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Each text breaks one rule, or breaks several and shows which is reported first:
// {"action":"pick","rootId":1} fails on the action name before any field is looked at.
TEST(WorkspaceRequestTest, MissingRepeatedAndMistypedKeysAreRefusedWithTheirReason) {
  struct Case {
    std::string_view text;
    std::string_view reason;
  };
  // For rootId, 18446744073709551615 is the largest value that fits. One more no longer fits 64
  // bits and is parsed as a floating point number, so the reason speaks of a type and shows
  // 1.8446744073709552e+19. The text 1e0 likewise appears as 1.0, because the message is built
  // from the parsed value and not from the spelling. A repeated expectedRevision is refused even
  // when one copy is null, since copies are counted before the value is read.
  const Case cases[] = {
      {R"({})", "missing field `action`"},
      {R"({"rootId":1})", "missing field `action`"},
      {R"({"action":"list","action":"list","rootId":1,"path":""})", "duplicate field `action`"},
      {R"({"action":"pick","rootId":1})",
       "unknown variant `pick`, expected one of `pick_folder`, `list_recent`, `open_recent`, `list`, `read`, "
       "`write`, `mkdir`"},
      {R"({"action":7})", "invalid type: integer `7`, expected variant identifier"},
      {R"(["list"])", "invalid type: sequence, expected internally tagged enum"},
      {R"("list")", "invalid type: string \"list\", expected internally tagged enum"},
      {R"({"action":"list","path":""})", "missing field `rootId`"},
      {R"({"action":"list","rootId":1})", "missing field `path`"},
      {R"({"action":"open_recent"})", "missing field `id`"},
      {R"({"action":"write","rootId":1,"path":"a.orlix"})", "missing field `base64`"},
      {R"({"action":"read","rootId":1,"rootId":1,"path":"a"})", "duplicate field `rootId`"},
      {R"({"action":"read","rootId":1,"path":"a","path":"b"})", "duplicate field `path`"},
      {R"({"action":"write","rootId":1,"path":"a","base64":"","expectedRevision":null,"expectedRevision":"x"})",
       "duplicate field `expectedRevision`"},
      {R"({"action":"open_recent","id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"action":"list","rootId":-1,"path":""})", "invalid value: integer `-1`, expected u64"},
      {R"({"action":"list","rootId":1.0,"path":""})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"action":"list","rootId":1e0,"path":""})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"action":"list","rootId":"1","path":""})", "invalid type: string \"1\", expected u64"},
      {R"({"action":"list","rootId":null,"path":""})", "invalid type: null, expected u64"},
      {R"({"action":"list","rootId":18446744073709551616,"path":""})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"action":"list","rootId":1,"path":null})", "invalid type: null, expected a string"},
      {R"({"action":"open_recent","id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"action":"write","rootId":1,"path":"a","base64":"","expectedRevision":1})",
       "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    auto got = parse_workspace_request_text(c.text);
    // The error may be read only when there is no value, so an accepted text must stop the test
    // before the comparison.
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message, c.reason) << c.text;
  }
  // Text that is no JSON at all, or has more after it.
  EXPECT_FALSE(parse_workspace_request_text(R"({"action":"list")"));
  // The object itself is complete and valid here; the x after it alone causes the refusal.
  EXPECT_FALSE(parse_workspace_request_text(R"({"action":"list_recent"} x)"));
}

// The repeated `other` shows that keys beside `request` may occur twice, while `request` itself
// must occur exactly once.
TEST(WorkspaceRequestTest, TheCallTextHoldsExactlyOneRequest) {
  auto got = read_workspace_call_request(R"({"request":{"action":"list_recent"},"other":1,"other":2})");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->action, A::list_recent);
  EXPECT_EQ(read_workspace_call_request(R"({})").error().message, "missing field `request`");
  // The two copies hold different actions, so keeping either one would silently choose between
  // list_recent and pick_folder.
  EXPECT_EQ(
      read_workspace_call_request(R"({"request":{"action":"list_recent"},"request":{"action":"pick_folder"}})")
          .error()
          .message,
      "duplicate field `request`");
}

// One text serves all the actions because it carries each required key with a value of the right
// type, and an action skips those it does not define. The optional expectedRevision can stay out.
TEST(WorkspaceRequestTest, ActionNamesRoundTrip) {
  // This list is written by hand, so a new action is covered only once it is added here. If it
  // also needs a new required key, the text below must carry that key too.
  for (A action : {A::pick_folder, A::list_recent, A::open_recent, A::list, A::read, A::write, A::mkdir}) {
    const std::string text =
        R"({"action":")" + std::string(action_name(action)) + R"(","id":"","rootId":0,"path":"","base64":""})";
    auto got = parse_workspace_request_text(text);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(got->action, action);
  }
}

}  // namespace
}  // namespace orlix::workspace
