/*
 * Checks parse_capability_json through its result alone: one full document, a table for the
 * "local" default, and a list of documents that must fail. The failing ones are checked for
 * refusal, not for the wording of the error.
 */
#include "framework/acl/capability.hpp"

#include <gtest/gtest.h>

namespace orlix::fw::acl {
namespace {

// Leaves out "local", whose default has its own table below.
TEST(CapabilityJson, ReadsEveryKey) {
  auto cap = parse_capability_json(R"({
    "$schema": "../schemas/capability.json",
    "identifier": "remote-app",
    "description": "The deployed app.",
    "windows": ["main"],
    "webviews": ["preview-*"],
    "remote": {"urls": ["https://app.example.com/*"]},
    "permissions": ["allow-x", {"identifier": "fs:allow-read", "allow": [{"path": "/tmp"}], "deny": [1]}],
    "platforms": ["linux", "windows"]
  })");
  // Must be an ASSERT, as the lines below dereference cap, which holds no value after a failure.
  ASSERT_TRUE(cap) << cap.error().message;
  EXPECT_EQ(cap->identifier, "remote-app");
  EXPECT_EQ(cap->description, "The deployed app.");
  EXPECT_EQ(cap->windows, std::vector<std::string>{"main"});
  EXPECT_EQ(cap->webviews, std::vector<std::string>{"preview-*"});
  EXPECT_EQ(cap->remote_urls, std::vector<std::string>{"https://app.example.com/*"});
  ASSERT_EQ(cap->permissions.size(), 2u);
  // Comparing the whole struct also proves that allow and deny stay unset for a plain text entry.
  EXPECT_EQ(cap->permissions[0], (CapabilityPermission{.identifier = "allow-x"}));
  EXPECT_EQ(cap->permissions[1].identifier, "fs:allow-read");
  // The inner braces hold a key and its value, so Json builds the object {"path": "/tmp"}, not an
  // array.
  EXPECT_EQ(cap->permissions[1].allow, (std::vector<Json>{Json{{"path", "/tmp"}}}));
  EXPECT_EQ(cap->permissions[1].deny, std::vector<Json>{Json(1)});
  EXPECT_EQ(cap->platforms, (std::vector<std::string>{"linux", "windows"}));
}

TEST(CapabilityJson, LocalDefaultsToTrueOnlyWithoutRemote) {
  struct Case {
    std::string_view json;
    bool want_local;
  };
  // The first two rows omit "local" and so take !has_remote: true without "remote", false with it.
  // The other two set it against that default, and the set value wins.
  constexpr Case kCases[] = {
      {R"({"identifier":"a","windows":["main"],"permissions":[]})", true},
      {R"({"identifier":"a","windows":["main"],"remote":{"urls":["https://x.test/*"]},"permissions":[]})", false},
      {R"({"identifier":"a","local":true,"remote":{"urls":["https://x.test/*"]},"permissions":[]})", true},
      {R"({"identifier":"a","local":false,"permissions":[]})", false},
  };
  for (const auto& c : kCases) {
    auto cap = parse_capability_json(c.json);
    ASSERT_TRUE(cap) << c.json;
    EXPECT_EQ(cap->local, c.want_local) << c.json;
  }
}

TEST(CapabilityJson, RefusesMalformedDocuments) {
  // Rows that hold a JSON object break one rule each and are otherwise acceptable, so that no
  // second check can hide the loss of the first; keep to this when adding rows.
  constexpr std::string_view kBad[] = {
      "",
      "not json",
      "[]",
      R"({"identifier":"a","permissions":["x"]} trailing)",
      R"({"permissions":["x"]})",                                  // no identifier
      R"({"identifier":"","permissions":["x"]})",
      R"({"identifier":"has space","permissions":["x"]})",
      R"({"identifier":"a"})",                                     // no permissions
      R"({"identifier":"a","permissions":"x"})",
      R"({"identifier":"a","permissions":[7]})",
      R"({"identifier":"a","permissions":[{"allow":[]}]})",
      R"({"identifier":"a","permissions":[{"identifier":"x","scope":[]}]})",
      R"({"identifier":"a","window":["main"],"permissions":["x"]})",  // misspelt key
      R"({"identifier":"a","windows":"main","permissions":["x"]})",
      R"({"identifier":"a","windows":[1],"permissions":["x"]})",
      R"({"identifier":"a","local":"yes","permissions":["x"]})",
      R"({"identifier":"a","remote":{"urls":[]},"permissions":["x"]})",
      R"({"identifier":"a","remote":{"url":["https://x.test/*"]},"permissions":["x"]})",
      R"({"identifier":"a","remote":["https://x.test/*"],"permissions":["x"]})",
  };
  for (auto json : kBad) EXPECT_FALSE(parse_capability_json(json)) << json;
}

}  // namespace
}  // namespace orlix::fw::acl
