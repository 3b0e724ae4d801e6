/*
 * Compares generated script text without running it: the escaping of event values and the scheme
 * put into the bridge.
 */
#include "framework/gtk/bridge_script.hpp"

#include <gtest/gtest.h>

namespace orlix::fw::gtk {
namespace {

TEST(EventDispatchScript, PassesEveryValueAsAStringLiteral) {
  PageEvent event{.name = "app://ready",
                  .payload_json = R"({"a":"\");alert(1);//","b":"</script>"})",
                  .listener_ids = {3, 17}};
  // The payload's own \" comes out as \\\", so it cannot close the literal early; the slash in
  // </script> is left as it is.
  EXPECT_EQ(event_dispatch_script(event),
            R"(window.__FW_IPC__&&window.__FW_IPC__.dispatch([3,17],"app://ready",)"
            R"("{\"a\":\"\\\");alert(1);//\",\"b\":\"</script>\"}");)");
}

TEST(EventDispatchScript, EscapesLineSeparatorsAndBadUtf8) {
  // U+2028 ends a line in older script parsers; invalid UTF-8 cannot be sent.
  PageEvent event{.name = "e", .payload_json = "\"\xE2\x80\xA8\xFF\"", .listener_ids = {}};
  std::string script = event_dispatch_script(event);
  EXPECT_NE(script.find("\\u2028"), std::string::npos);
  // The stray byte must be gone from the output, since the whole script has to be valid UTF-8.
  EXPECT_EQ(script.find('\xFF'), std::string::npos);
  EXPECT_NE(script.find(".dispatch([],"), std::string::npos);
}

TEST(BridgeScript, PostsToTheGivenScheme) {
  std::string script = bridge_script("ipc");
  EXPECT_NE(script.find(R"("ipc://localhost/")"), std::string::npos);
  // No mark may be left over, which would also catch a second one added to the template.
  EXPECT_EQ(script.find("@SCHEME@"), std::string::npos);
}

}  // namespace
}  // namespace orlix::fw::gtk
