#pragma once
// The updater seam: check a release feed, download the bundle, install it.
// Only the interface lives here; the feed, signature check and installer
// start are the implementation's (libcurl and minisign on Linux).
//
// Usage:
//   builder.plugin(std::make_unique<UpdaterPlugin>(updater));
//   ORLIX_TRY(auto update, app.state<Updater>()->check());   // nullopt: up to date
//   if (update) { ORLIX_TRY(auto bytes, updater->download(*update, {})); ... }
//
// Blocking calls: run them on the blocking pool. Errors: a sentence.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/app/app.hpp"

namespace orlix::fw {

struct UpdateInfo {
  std::string version{};          // the offered version
  std::string current_version{};  // the running one
  std::optional<std::string> date{};
  std::optional<std::string> notes{};
  std::string download_url{};
  std::string signature{};
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

using DownloadProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  virtual ~Updater() = default;
  virtual base::Result<std::optional<UpdateInfo>> check() = 0;
  // The bundle's bytes, its signature already verified.
  virtual base::Result<std::vector<std::uint8_t>> download(const UpdateInfo& update,
                                                           DownloadProgress progress) = 0;
  virtual base::Result<void> install(const UpdateInfo& update, std::span<const std::uint8_t> bundle) = 0;
};

// Makes the Updater available as managed state (app.state<Updater>()). The
// "updater" page commands answer "not implemented".
class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(std::shared_ptr<Updater> updater) : updater_(std::move(updater)) {}
  std::string_view name() const override { return "updater"; }
  base::Result<PluginStart> initialize(AppHandle& app) override {
    if (!app.manage(updater_)) return base::fail("The updater plugin was added twice.");
    return PluginStart::go_on;
  }

 private:
  std::shared_ptr<Updater> updater_;
};

}  // namespace orlix::fw
