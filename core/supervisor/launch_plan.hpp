#pragma once
// Where the STAAD bridge program is, and the environment it runs with.
//   - bridge_exe_path: "staad-bridge" in the folder of the running
//     program's own executable; the bare name when that path is empty or
//     has no folder (spawn_bridge then looks it up on PATH).
//   - bridge_env: the child's variables: the effective proxy pairs
//     (https_proxy/HTTPS_PROXY, http_proxy/HTTP_PROXY, no_proxy/NO_PROXY),
//     STAAD_BRIDGE_GEN_DIR when a generated-code folder is given, and only
//     with credentials VORNA_BASE_URL, VORNA_ACCESS_TOKEN and, when a
//     config path is given as well, STAAD_BRIDGE_CONFIG.
//   - serve_plan: ["serve"] with the map less both credential variables:
//     the long-running process never carries a token, whatever it is given.
//   - apply_bridge_env: our environment less VORNA_BASE_URL,
//     VORNA_ACCESS_TOKEN and STAAD_BRIDGE_CONFIG, then the map on top; so a
//     value of the map always wins and those three never leak from ours.
//   - comtypes_gen_dir / no_config_path: "comtypes-gen" (created with its
//     missing parents, 0700) and "no-config.toml" (only while nothing at
//     all is at that path, asked without following a link) in the local
//     data folder; nothing when the folder is unknown or cannot be made.
//   - bridge_env_without_credentials: the serve process's map, and that of
//     runs that need no credentials: proxy, generated-code folder and,
//     when no_config_path gives one, STAAD_BRIDGE_CONFIG.
//   - bridge_env_with_credentials: nothing without credentials or without
//     a no-config path; otherwise bridge_env with all four parts.
// Thread: any, as long as the Files is.
//
// Usage:
//   const BridgeEnvInputs inputs{.proxy = proxy, .local_data_folder = folder, .files = &files};
//   LaunchPlan plan = serve_plan(bridge_exe_path(own_path), bridge_env_without_credentials(inputs));

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell/proxy_config.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace orlix::supervisor {

inline constexpr std::string_view kBridgeProgramName = "staad-bridge";

struct LaunchPlan {
  std::string program = {};
  std::vector<std::string> arguments = {};
  shell::ChildEnvironment environment = {};  // kept in name order
  // orlix_job_host, absolute: the program runs in a job of its own that it
  // and everything it starts end with (spawn_bridge.hpp).
  std::string job_host = {};
  friend bool operator==(const LaunchPlan&, const LaunchPlan&) = default;
};

// Base address (trimmed) and token (as stored), both non-blank.
struct BridgeCredentials {
  std::string base_url;
  std::string token;
  friend bool operator==(const BridgeCredentials&, const BridgeCredentials&) = default;
};

inline constexpr std::string_view kBaseUrlVariable = "VORNA_BASE_URL";
inline constexpr std::string_view kTokenVariable = "VORNA_ACCESS_TOKEN";
inline constexpr std::string_view kConfigVariable = "STAAD_BRIDGE_CONFIG";
inline constexpr std::string_view kGenDirVariable = "STAAD_BRIDGE_GEN_DIR";

std::string bridge_exe_path(std::string_view own_executable_path);

shell::ChildEnvironment bridge_env(const shell::ProxyConfig& proxy, const std::optional<std::string>& gen_dir,
                                   const std::optional<BridgeCredentials>& credentials,
                                   const std::optional<std::string>& config_path);

LaunchPlan serve_plan(std::string program, shell::ChildEnvironment environment);

void apply_bridge_env(platform::SpawnOptions& options, const shell::ChildEnvironment& environment);

std::optional<std::string> comtypes_gen_dir(const std::optional<std::string>& local_data_folder,
                                            platform::Files& files);
std::optional<std::string> no_config_path(const std::optional<std::string>& local_data_folder,
                                          platform::Files& files);

struct BridgeEnvInputs {
  shell::ProxyConfig proxy;
  std::optional<std::string> local_data_folder;
  platform::Files* files = nullptr;
};

shell::ChildEnvironment bridge_env_without_credentials(const BridgeEnvInputs& inputs);
std::optional<shell::ChildEnvironment> bridge_env_with_credentials(
    const BridgeEnvInputs& inputs, const std::optional<BridgeCredentials>& credentials);

}  // namespace orlix::supervisor
