#pragma once
// Single instance: the first start of a program claims a per-user channel; a
// later start hands its arguments and working folder to the first one and
// ends without opening a window (run() returns 0 at once).
//
// The channel is a seam: on Linux a per-user lock plus a Unix socket (peer uid
// checked); in tests FakeInstanceHub (headless_plugins.hpp).
//
// Usage:
//   builder.plugin(std::make_unique<SingleInstancePlugin>(
//       channel, argv, cwd, [](AppHandle& app, std::vector<std::string> args, std::string cwd) {
//         ...;                         // the first process, on the UI thread
//       }));
//
// Thread: the callback runs on the UI thread of the first process.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/app.hpp"

namespace orlix::fw {

class InstanceChannel {
 public:
  using OnHandOver = std::function<void(std::vector<std::string> argv, std::string cwd)>;
  virtual ~InstanceChannel() = default;
  // True when this start is the first; `on_hand_over` then gets every later
  // start's arguments (on any thread) until release().
  virtual base::Result<bool> claim(OnHandOver on_hand_over) = 0;
  virtual base::Result<void> hand_over(const std::vector<std::string>& argv,
                                       const std::string& cwd) = 0;
  virtual void release() = 0;
};

using SecondInstanceCallback =
    std::function<void(AppHandle& app, std::vector<std::string> argv, std::string cwd)>;

class SingleInstancePlugin final : public Plugin {
 public:
  SingleInstancePlugin(std::shared_ptr<InstanceChannel> channel, std::vector<std::string> argv,
                       std::string cwd, SecondInstanceCallback callback);
  ~SingleInstancePlugin() override;

  std::string_view name() const override { return "single-instance"; }
  base::Result<PluginStart> initialize(AppHandle& app) override;

 private:
  std::shared_ptr<InstanceChannel> channel_;
  std::vector<std::string> argv_;
  std::string cwd_;
  SecondInstanceCallback callback_;
  bool claimed_ = false;
};

}  // namespace orlix::fw
