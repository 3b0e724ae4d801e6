/*
 * Pins the capability's JSON text byte for byte, then checks the two builders on small inputs of
 * their own. A change to a constant, to the key order or to the spacing has to be matched in the
 * expected text here.
 */
#include "core/shell/remote_capability.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orlix::shell {
namespace {

TEST(RemoteCapability, CompactTextIsExact) {
  EXPECT_EQ(kRemoteCapabilityDescription.size(), 130u);
  const std::string want =
      R"({"identifier":"remote-web-app",)"
      R"("description":"The deployed Orlix, loaded in the main window. Its permissions are named one at a time; )"
      R"(there is no wildcard and no second origin.",)"
      R"("windows":["main"],)"
      R"("remote":{"urls":["https://app.orlix.example:8443/*"]},)"
      R"("permissions":["allow-desktop-store-bridge-token","allow-desktop-call-bridge-tool",)"
      R"("allow-desktop-workspace","allow-desktop-settings","allow-desktop-services","allow-desktop-ollama",)"
      R"("allow-desktop-files"]})";
  EXPECT_EQ(remote_capability_text("https://app.orlix.example:8443"), want);
}

TEST(RemoteCapability, InsertsTheOriginUnchangedAndEscapesOnlyForJson) {
  // An empty span keeps the permissions out of the way and also shows that none gives [] rather
  // than null.
  const std::span<const std::string_view> none;
  EXPECT_EQ(remote_capability_json("http://[::1]:5173", none)["remote"].dump(), R"({"urls":["http://[::1]:5173/*"]})");
  // The quote goes into the object as it is; the backslash appears only when dump writes the text.
  EXPECT_EQ(remote_capability_json("a\"b", none)["remote"]["urls"][0].dump(), R"("a\"b/*")");
  EXPECT_EQ(remote_capability_json("x", none)["permissions"].dump(), "[]");
}

TEST(PermissionListJson, KeepsOrderAndDuplicates) {
  const std::string_view list[] = {"b", "a", "b"};
  EXPECT_EQ(permission_list_json(list).dump(), R"(["b","a","b"])");
  EXPECT_EQ(permission_list_json({}).dump(), "[]");
}

}  // namespace
}  // namespace orlix::shell
