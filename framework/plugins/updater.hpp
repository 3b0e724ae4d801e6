#pragma once
// The updater seam: check a release feed, download the installer to a file
// whose signature verified, start it.
//
// The application never holds an Updater for long: UpdaterSource, the
// plugin's managed state, builds a fresh one from the application's
// `updater` settings (AppConfig::plugin_settings("updater")) each time it is
// asked, so a check and an install each read the configuration anew and a
// configuration that does not build is that step's error. How settings
// become an Updater is the UpdaterBuilder the plugin was given (the
// program's own over HTTPS; a scripted one in tests).
//
// Usage:
//   builder.plugin(std::make_unique<UpdaterPlugin>(curl_updater_builder({})));
//   ORLIX_TRY(auto updater, app.state<UpdaterSource>()->build());
//   ORLIX_TRY(auto update, updater->check());               // nullopt: nothing newer
//   if (update) {
//     ORLIX_TRY(auto file, updater->download(*update, {}));  // verified, on disk
//     ORLIX_TRY_VOID(updater->install(file));                // started, not waited for
//   }
//
// Blocking calls (check, download, install): run them on the blocking pool.
// Errors: lower-case phrases naming the step that failed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app/app.hpp"

namespace orlix::fw {

struct UpdateInfo {
  std::string version{};          // the offered version
  std::string current_version{};  // the running one
  std::optional<std::string> date{};
  std::optional<std::string> notes{};
  std::string download_url{};
  std::string signature{};        // the signature file's text
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// An installer on disk whose signature verified; it may be started.
struct DownloadedUpdate {
  std::string version{};
  std::string path{};    // the installer file
  std::string folder{};  // the folder it lies in, its working folder when started
  friend bool operator==(const DownloadedUpdate&, const DownloadedUpdate&) = default;
};

using DownloadProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  virtual ~Updater() = default;
  virtual base::Result<std::optional<UpdateInfo>> check() = 0;
  virtual base::Result<DownloadedUpdate> download(const UpdateInfo& update, DownloadProgress progress) = 0;
  // Starts the installer and returns; it is never waited for.
  virtual base::Result<void> install(const DownloadedUpdate& update) = 0;
};

// What a builder is given: the application's settings and who it is.
struct UpdaterBuildInput {
  const nlohmann::ordered_json* settings = nullptr;  // the "updater" entry; null when absent
  PackageInfo package{};
  std::string identifier{};  // AppConfig::identifier
  // False once the application's loop has ended: transfers stop then, so
  // the exit never waits for the network.
  std::function<bool()> keep_going = [] { return true; };
};

using UpdaterBuilder = std::function<base::Result<std::shared_ptr<Updater>>(const UpdaterBuildInput& input)>;

// Managed state: builds an Updater from the application's current settings.
class UpdaterSource {
 public:
  UpdaterSource(UpdaterBuilder builder, std::weak_ptr<AppCore> app)
      : builder_(std::move(builder)), app_(std::move(app)) {}
  base::Result<std::shared_ptr<Updater>> build() const;

 private:
  UpdaterBuilder builder_;
  std::weak_ptr<AppCore> app_;
};

// Makes UpdaterSource available as managed state. The "updater" page
// commands answer "not implemented".
class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterBuilder builder) : builder_(std::move(builder)) {}
  std::string_view name() const override { return "updater"; }
  base::Result<PluginStart> initialize(AppHandle& app) override;

 private:
  UpdaterBuilder builder_;
};

}  // namespace orlix::fw
