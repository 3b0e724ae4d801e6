// The update check, until it lands: the status becomes "not configured";
// the install ends the program as the quit path expects.
#include "app/shell_state.hpp"
#include "app/standins/standins.hpp"

namespace orlix::app {
namespace {

class UnconfiguredUpdates final : public Updates {
 public:
  void run_update_check(fw::AppHandle& app) override {
    auto shell = app.try_state<Shell>();
    if (!shell) return;
    if (auto status = shell->update_status().lock()) **status = {UpdateStatus::Kind::not_configured, {}};
  }
  void install_update(fw::AppHandle& app) override { app.exit(0); }
};

}  // namespace

std::shared_ptr<Updates> unconfigured_updates() { return std::make_shared<UnconfiguredUpdates>(); }

}  // namespace orlix::app
