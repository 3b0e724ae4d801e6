// The framework's updater, until a release feed is wired into the build:
// every step says updates are not configured.
#include "app/standins/standins.hpp"

namespace orlix::app {
namespace {

class UnconfiguredUpdater final : public fw::Updater {
 public:
  base::Result<std::optional<fw::UpdateInfo>> check() override { return fail(); }
  base::Result<fw::DownloadedUpdate> download(const fw::UpdateInfo&, fw::DownloadProgress) override { return fail(); }
  base::Result<void> install(const fw::DownloadedUpdate&) override { return fail(); }

 private:
  static std::unexpected<base::Error> fail() {
    return base::fail("Automatic updates are not configured for this build.");
  }
};

}  // namespace

std::shared_ptr<fw::Updater> unconfigured_updater() { return std::make_shared<UnconfiguredUpdater>(); }

}  // namespace orlix::app
