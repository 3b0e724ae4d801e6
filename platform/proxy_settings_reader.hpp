#pragma once
// The user's proxy settings as the system's settings store keeps them:
// typed reads of one key of one schema (GNOME's org.gnome.system.proxy and
// its children on Linux; a Windows build maps the same reads onto the
// registry values). Only the reading lives here; what the values mean
// (modes, hosts, ports, the bypass list) is decided above, in
// core/shell/system_proxy.hpp.
//
// Why here: the platform implements this interface and core/shell reads
// through it, so the interface sits in the lower layer. (It used to live in
// core/shell, which left platform/system_proxy implementing an interface of
// a layer above it.)
//
//   - Each read gives nothing when the schema or key is missing or holds
//     another type; reads never fail otherwise and never write.
// Thread: whatever the implementation allows (the GSettings reader: one
// reader per thread).
//
// Usage:
//   std::unique_ptr<ProxySettingsReader> reader = open_gsettings_proxy_reader();
//   auto mode = reader ? reader->get_string(kProxySchema, "mode") : std::nullopt;

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlix::platform {

inline constexpr std::string_view kProxySchema = "org.gnome.system.proxy";
inline constexpr std::string_view kHttpProxySchema = "org.gnome.system.proxy.http";
inline constexpr std::string_view kHttpsProxySchema = "org.gnome.system.proxy.https";

class ProxySettingsReader {
 public:
  virtual ~ProxySettingsReader() = default;
  virtual std::optional<std::string> get_string(std::string_view schema, std::string_view key) = 0;
  virtual std::optional<std::int32_t> get_int(std::string_view schema, std::string_view key) = 0;
  virtual std::optional<std::vector<std::string>> get_strings(std::string_view schema, std::string_view key) = 0;
};

}  // namespace orlix::platform
