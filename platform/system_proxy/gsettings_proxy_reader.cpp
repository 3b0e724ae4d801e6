/*
 * Reads typed values from GSettings while avoiding the calls on which GIO would abort. The opening
 * function gives a reader only when the main proxy schema is installed. Each typed getter then
 * goes through get(), which finds or creates the GSettings object for the schema, checks the key
 * and the value's type, and hands back an owned variant to copy from.
 */
#include "platform/system_proxy/gsettings_proxy_reader.hpp"

#include <gio/gio.h>

#include <map>
#include <string>

namespace orlix::platform {
namespace {

// These deleters each drop one reference, so a smart pointer must be given a reference it owns,
// not a borrowed one.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using SettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

SchemaPtr lookup_schema(std::string_view id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  // TRUE also searches the parent sources. The lookup returns a new reference, which SchemaPtr
  // takes over.
  return SchemaPtr(g_settings_schema_source_lookup(source, std::string(id).c_str(), TRUE));
}

class GSettingsProxyReader final : public ProxySettingsReader {
 public:
  std::optional<std::string> get_string(std::string_view schema, std::string_view key) override {
    VariantPtr value = get(schema, key, G_VARIANT_TYPE_STRING);
    if (!value) return std::nullopt;
    // The characters belong to the variant, so they are copied before it is released.
    return std::string(g_variant_get_string(value.get(), nullptr));
  }

  std::optional<std::int32_t> get_int(std::string_view schema, std::string_view key) override {
    VariantPtr value = get(schema, key, G_VARIANT_TYPE_INT32);
    if (!value) return std::nullopt;
    return g_variant_get_int32(value.get());
  }

  std::optional<std::vector<std::string>> get_strings(std::string_view schema, std::string_view key) override {
    VariantPtr value = get(schema, key, G_VARIANT_TYPE_STRING_ARRAY);
    if (!value) return std::nullopt;
    std::vector<std::string> out;
    gsize count = 0;
    const gchar** items = g_variant_get_strv(value.get(), &count);
    for (gsize i = 0; i < count; ++i) out.emplace_back(items[i]);
    // Only the array was allocated for the caller; its strings still belong to the variant, so
    // g_strfreev would be wrong here.
    g_free(static_cast<gpointer>(items));
    return out;
  }

 private:
  // GIO aborts on an unknown key or a schema without a fixed path, so both
  // are checked on the schema before any GSettings call touches them.
  VariantPtr get(std::string_view schema_id, std::string_view key, const GVariantType* type) {
    GSettings* settings = settings_for(schema_id);
    if (settings == nullptr) return nullptr;
    SchemaPtr schema = lookup_schema(schema_id);
    const std::string key_text(key);
    if (!schema || !g_settings_schema_has_key(schema.get(), key_text.c_str())) return nullptr;
    VariantPtr value(g_settings_get_value(settings, key_text.c_str()));
    // Asking for the string key "mode" as an int32 ends here with null, before a getter of the
    // wrong type can run.
    if (!value || !g_variant_is_of_type(value.get(), type)) return nullptr;
    return value;
  }

  GSettings* settings_for(std::string_view schema_id) {
    const std::string id(schema_id);
    if (auto it = settings_.find(id); it != settings_.end()) return it->second.get();
    SchemaPtr schema = lookup_schema(id);
    SettingsPtr settings;
    // A null path marks a relocatable schema, which cannot be opened without a path supplied by
    // the caller.
    if (schema && g_settings_schema_get_path(schema.get()) != nullptr) {
      settings.reset(g_settings_new_full(schema.get(), nullptr, nullptr));
    }
    // The raw pointer is taken before the move; the map then owns the object and keeps it alive as
    // long as the reader.
    GSettings* out = settings.get();
    settings_.emplace(id, std::move(settings));  // a miss is remembered too
    return out;
  }

  // Keyed by schema id. A null entry means the schema could not be opened, and this reader does
  // not try it again.
  std::map<std::string, SettingsPtr> settings_;
};

}  // namespace

std::unique_ptr<ProxySettingsReader> open_gsettings_proxy_reader() {
  if (!lookup_schema(kProxySchema)) return nullptr;
  return std::make_unique<GSettingsProxyReader>();
}

}  // namespace orlix::platform
