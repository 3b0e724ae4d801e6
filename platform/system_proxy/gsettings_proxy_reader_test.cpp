#include "platform/system_proxy/gsettings_proxy_reader.hpp"

#include <gio/gio.h>

#include <gtest/gtest.h>

namespace orlix::platform {
namespace {

// Runs against GIO's memory backend, so the user's real settings are never
// read or changed.
class GSettingsProxyReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source == nullptr ? nullptr : g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
    // scripts/setup installs the schemas: without them the reader is untested.
    ASSERT_NE(schema, nullptr) << "org.gnome.system.proxy is not installed (gsettings-desktop-schemas)";
    g_settings_schema_unref(schema);
  }
};

TEST_F(GSettingsProxyReaderTest, ReadsManualProxiesAndTheBypassList) {
  GSettings* proxy = g_settings_new("org.gnome.system.proxy");
  GSettings* http = g_settings_new("org.gnome.system.proxy.http");
  const gchar* const ignore[] = {"localhost", "*.corp.example", nullptr};
  ASSERT_TRUE(g_settings_set_string(proxy, "mode", "manual"));
  ASSERT_TRUE(g_settings_set_strv(proxy, "ignore-hosts", ignore));
  ASSERT_TRUE(g_settings_set_string(http, "host", "proxy.corp.example"));
  ASSERT_TRUE(g_settings_set_int(http, "port", 3128));

  const auto reader = open_gsettings_proxy_reader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get_string(kProxySchema, "mode"), "manual");
  EXPECT_EQ(reader->get_int(kHttpsProxySchema, "port"), 0);  // the schema's default
  EXPECT_EQ(reader->get_strings(kProxySchema, "ignore-hosts"),
            (std::vector<std::string>{"localhost", "*.corp.example"}));

  // Wrong types, unknown keys and unknown schemas give nothing, no abort.
  EXPECT_EQ(reader->get_int(kProxySchema, "mode"), std::nullopt);
  EXPECT_EQ(reader->get_string(kProxySchema, "no-such-key"), std::nullopt);
  EXPECT_EQ(reader->get_string("org.orlix.no.such.schema", "mode"), std::nullopt);

  // What the shell makes of these values is app/shell/system_proxy_reading_test's.
  g_object_unref(http);
  g_object_unref(proxy);
}

}  // namespace
}  // namespace orlix::platform
