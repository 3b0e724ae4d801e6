#include "framework/plugins/single_instance.hpp"

namespace orlix::fw {

SingleInstancePlugin::SingleInstancePlugin(std::shared_ptr<InstanceChannel> channel,
                                           std::vector<std::string> argv, std::string cwd,
                                           SecondInstanceCallback callback)
    : channel_(std::move(channel)),
      argv_(std::move(argv)),
      cwd_(std::move(cwd)),
      callback_(std::move(callback)) {}

SingleInstancePlugin::~SingleInstancePlugin() {
  if (claimed_) channel_->release();
}

base::Result<PluginStart> SingleInstancePlugin::initialize(AppHandle& app) {
  // The channel may outlive the application: it holds only a weak reference.
  std::weak_ptr<AppCore> weak = app.core();
  auto callback = callback_;
  ORLIX_TRY(bool first, channel_->claim([weak, callback](std::vector<std::string> argv,
                                                         std::string cwd) {
    auto core = weak.lock();
    if (!core || !callback) return;
    AppHandle handle(core);
    handle.run_on_ui([weak, callback, argv = std::move(argv), cwd = std::move(cwd)]() mutable {
      if (auto core = weak.lock()) {
        AppHandle on_ui(core);
        callback(on_ui, std::move(argv), std::move(cwd));
      }
    });
  }));
  bool took_over = false;
  if (!first) {
    ORLIX_TRY(InstanceChannel::HandOver handed, channel_->hand_over(argv_, cwd_));
    if (handed == InstanceChannel::HandOver::delivered) return PluginStart::end_quietly;
    took_over = true;
  }
  claimed_ = true;
  if (!app.manage(std::make_shared<SingleInstance>(channel_, took_over)))
    return base::fail("The single-instance plugin was added twice.");
  return PluginStart::go_on;
}

}  // namespace orlix::fw
