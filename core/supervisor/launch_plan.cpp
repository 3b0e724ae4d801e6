/*
 * Builds what a bridge child is launched with: its path, its arguments and its environment map.
 * The two functions at the end combine the others, asking the file system for the two local paths
 * and passing the results to bridge_env. The map holds only what is added or replaced;
 * apply_bridge_env later lays it over the inherited environment. Paths that cannot be had are left
 * out or end in nullopt, with no error reported.
 */
#include "core/supervisor/launch_plan.hpp"

#include <cerrno>

namespace orlix::supervisor {
namespace {

// Every missing folder on the way, 0700. True when the folder is there at
// the end, made now or before.
bool make_folders(platform::Files& files, const std::string& folder) {
  // Only absolute paths are accepted, so nothing is made relative to the current folder.
  if (folder.empty() || folder.front() != '/') return false;
  // The search starts at 1 to pass over the root's slash: "/a/b" makes "/a", then "/a/b", where no
  // further slash is found and the loop ends.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = slash == std::string::npos ? folder : folder.substr(0, slash);
    (void)files.mkdir(prefix, 0700);
    if (slash == std::string::npos) break;
  }
  // The mkdir results are ignored because an existing folder also makes mkdir fail. This check
  // alone decides, and it refuses a path that ends in something other than a folder.
  auto st = files.stat(folder);
  return st && st->type == platform::FileType::directory;
}

}  // namespace

std::string bridge_exe_path(std::string_view own_executable_path) {
  const std::size_t slash = own_executable_path.rfind('/');
  if (slash == std::string_view::npos) return std::string(kBridgeProgramName);
  // slash + 1 keeps the slash, so a program directly in the root gives "/staad-bridge".
  return std::string(own_executable_path.substr(0, slash + 1)) + std::string(kBridgeProgramName);
}

shell::ChildEnvironment bridge_env(const shell::ProxyConfig& proxy, const std::optional<std::string>& gen_dir,
                                   const std::optional<BridgeCredentials>& credentials,
                                   const std::optional<std::string>& config_path) {
  shell::ChildEnvironment env;
  shell::put_proxy_env_pair(env, "https_proxy", "HTTPS_PROXY", proxy.https);
  shell::put_proxy_env_pair(env, "http_proxy", "HTTP_PROXY", proxy.http);
  shell::put_proxy_env_pair(env, "no_proxy", "NO_PROXY", proxy.no_proxy);
  if (gen_dir) env[std::string(kGenDirVariable)] = *gen_dir;
  if (credentials) {
    env[std::string(kBaseUrlVariable)] = credentials->base_url;
    env[std::string(kTokenVariable)] = credentials->token;
    // A config path given without credentials is dropped here without notice.
    if (config_path) env[std::string(kConfigVariable)] = *config_path;
  }
  return env;
}

LaunchPlan serve_plan(std::string program, shell::ChildEnvironment environment) {
  environment.erase(std::string(kBaseUrlVariable));
  environment.erase(std::string(kTokenVariable));
  return LaunchPlan{.program = std::move(program), .arguments = {"serve"}, .environment = std::move(environment)};
}

void apply_bridge_env(platform::SpawnOptions& options, const shell::ChildEnvironment& environment) {
  options.inherit_environment = true;
  // These names are dropped even when the map does not set them, so an inherited value cannot
  // stand in for a missing one.
  options.drop_inherited = {std::string(kBaseUrlVariable), std::string(kTokenVariable),
                            std::string(kConfigVariable)};
  options.environment = environment;
}

std::optional<std::string> comtypes_gen_dir(const std::optional<std::string>& local_data_folder,
                                            platform::Files& files) {
  if (!local_data_folder) return std::nullopt;
  std::string folder = *local_data_folder + "/comtypes-gen";
  if (!make_folders(files, folder)) return std::nullopt;
  return folder;
}

std::optional<std::string> no_config_path(const std::optional<std::string>& local_data_folder,
                                          platform::Files& files) {
  if (!local_data_folder || !make_folders(files, *local_data_folder)) return std::nullopt;
  std::string path = *local_data_folder + "/no-config.toml";
  auto st = files.lstat(path);
  // Only ENOENT proves that the path is free. Another error, such as EACCES, leaves that open and
  // is treated like a file being there.
  if (st || st.error().code != ENOENT) return std::nullopt;
  return path;
}

shell::ChildEnvironment bridge_env_without_credentials(const BridgeEnvInputs& inputs) {
  shell::ChildEnvironment env =
      bridge_env(inputs.proxy, comtypes_gen_dir(inputs.local_data_folder, *inputs.files), std::nullopt,
                 std::nullopt);
  // Added here by hand, because bridge_env ignores a config path when there are no credentials.
  if (auto config = no_config_path(inputs.local_data_folder, *inputs.files)) {
    env[std::string(kConfigVariable)] = *config;
  }
  return env;
}

std::optional<shell::ChildEnvironment> bridge_env_with_credentials(
    const BridgeEnvInputs& inputs, const std::optional<BridgeCredentials>& credentials) {
  if (!credentials) return std::nullopt;
  // Asked first, so that without a usable config path the run is refused before the generated-code
  // folder is made.
  std::optional<std::string> config = no_config_path(inputs.local_data_folder, *inputs.files);
  if (!config) return std::nullopt;
  return bridge_env(inputs.proxy, comtypes_gen_dir(inputs.local_data_folder, *inputs.files), credentials, config);
}

}  // namespace orlix::supervisor
