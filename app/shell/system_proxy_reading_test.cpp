// The desktop's proxy as the shell reads it at set-up: GNOME's settings
// through the platform reader, mapped by core/shell.
#include <gtest/gtest.h>

#include "core/shell/system_proxy.hpp"
#include "platform/system_proxy/gsettings_proxy_reader.hpp"
#include "platform/system_proxy/testing/gsettings_memory.hpp"

namespace orlix::app {
namespace {

TEST(SystemProxyReading, ManualGnomeProxyBecomesTheShellsProxyConfig) {
  // scripts/setup installs the schemas: without them the reader is untested.
  ASSERT_TRUE(platform::testing::gsettings_proxy_schema_installed())
      << "org.gnome.system.proxy is not installed (gsettings-desktop-schemas)";
  platform::testing::set_manual_http_proxy("proxy.corp.example", 3128, {"localhost", "*.corp.example"});

  const auto reader = platform::open_gsettings_proxy_reader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(shell::read_system_proxy(reader.get()),
            (shell::ProxyConfig{.https = "http://proxy.corp.example:3128",
                                .http = "http://proxy.corp.example:3128",
                                .no_proxy = "localhost,*.corp.example"}));
}

}  // namespace
}  // namespace orlix::app
