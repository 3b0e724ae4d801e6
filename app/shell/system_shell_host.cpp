/*
 * Supplies the set-up hook with what it needs from the machine: proxy settings, the desktop
 * settings store and the per-user data folder. It keeps no state; each call reads the process
 * environment again.
 */
#include "app/shell/system_shell_host.hpp"

#include <string>

#include "core/shell/system_proxy.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/system_proxy/gsettings_proxy_reader.hpp"

namespace orlix::app {
namespace {

class SystemShellHost final : public ShellHost {
 public:
  shell::ProxyConfig read_proxy() override {
    const shell::ProxyConfig env = shell::read_proxy_env(platform::process_environment());
    auto reader = platform::open_gsettings_proxy_reader();
    return shell::merge_proxy_config(env, shell::read_system_proxy(reader.get()));
  }
  std::unique_ptr<shell::DesktopSettingsStore> open_settings() override {
    return std::make_unique<shell::DesktopSettingsStore>(
        platform::system_files(), shell::desktop_settings_path(platform::process_environment()));
  }
  // With a data folder of "/data" and the identifier "app" the result is "/data/app". The folder
  // is only named here, and a lookup error goes back to the caller.
  base::Result<std::string> local_data_folder(const fw::AppConfig& config) override {
    ORLIX_TRY(std::string data, platform::data_folder(platform::process_environment()));
    return data + "/" + config.identifier;
  }
};

}  // namespace

std::shared_ptr<ShellHost> system_shell_host() { return std::make_shared<SystemShellHost>(); }

}  // namespace orlix::app
