#pragma once
// The framework's configuration record. An application sets what it needs;
// every other field keeps the default written here, which is what the running
// framework assumes.
//
// Usage:
//   fw::AppConfig config;
//   config.product_name = "Notes";
//   config.identifier = "org.example.notes";
//   config.plugins["updater"] = nlohmann::ordered_json::object();
//   const auto* updater = config.plugin_settings("updater");
//
// Plain values; any thread may read a config that nobody writes.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/acl/capability.hpp"

namespace orlix::fw {

// A capability named by identifier, or written out in full.
using CapabilityEntry = std::variant<std::string, acl::Capability>;

struct AssetProtocolSettings {
  bool enabled = false;
  std::vector<std::string> allowed_paths{};
  friend bool operator==(const AssetProtocolSettings&, const AssetProtocolSettings&) = default;
};

struct SecuritySettings {
  std::vector<CapabilityEntry> capabilities{};
  std::optional<std::string> content_security_policy{};
  std::optional<std::string> dev_content_security_policy{};
  // When set, a page's own policy is left as the page wrote it.
  bool keep_page_csp_unmodified = false;
  bool script_isolation = false;
  AssetProtocolSettings local_file_protocol{};
  // Extra response headers for served pages; empty object means none.
  nlohmann::ordered_json extra_headers = nlohmann::ordered_json::object();
  bool freeze_prototype = false;
  friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

struct AppSettings {
  // Window definitions the framework creates at start; empty when the
  // application makes its windows in code.
  std::vector<nlohmann::ordered_json> windows{};
  SecuritySettings security{};
  std::optional<nlohmann::ordered_json> tray_icon{};
  // Whether pages get the framework's script object as a global.
  bool with_global_script_object = false;
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

struct BuildSettings {
  std::string frontend_dist{};  // folder of the local pages, relative to the config
  std::optional<std::string> dev_url{};
  std::optional<std::string> before_dev_command{};
  std::optional<std::string> before_build_command{};
  std::vector<std::string> features{};
  friend bool operator==(const BuildSettings&, const BuildSettings&) = default;
};

struct PackagingSettings {
  bool active = false;
  std::vector<std::string> targets{};  // empty: every target of the platform
  std::vector<std::string> icons{};    // in the order given
  std::vector<std::string> side_programs{};
  // Per-platform packaging settings, framework defaults when empty.
  nlohmann::ordered_json windows_settings = nlohmann::ordered_json::object();
  nlohmann::ordered_json linux_settings = nlohmann::ordered_json::object();
  nlohmann::ordered_json macos_settings = nlohmann::ordered_json::object();
  friend bool operator==(const PackagingSettings&, const PackagingSettings&) = default;
};

struct AppConfig {
  std::string product_name{};
  std::string version{};
  std::string identifier{};  // also names the per-user data folder
  std::optional<std::string> main_binary_name{};
  std::optional<std::string> schema{};
  AppSettings app{};
  BuildSettings build{};
  PackagingSettings packaging{};
  // Plugin name -> its settings. Unordered map; the JSON inside keeps its
  // key order.
  std::unordered_map<std::string, nlohmann::ordered_json> plugins{};

  const nlohmann::ordered_json* plugin_settings(std::string_view plugin) const {
    auto it = plugins.find(std::string(plugin));
    return it == plugins.end() ? nullptr : &it->second;
  }

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

}  // namespace orlix::fw
