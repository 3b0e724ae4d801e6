#pragma once
// Single instance: the first start of a program claims a per-user channel; a
// later start hands its arguments and working folder to the first one and
// ends without opening a window (run() returns 0 at once).
// Once the first one is on its way out (SingleInstance::refuse_hand_overs,
// registered as managed state in the first process), it takes no hand-over:
// a later start then waits, within the channel's own limit, for it to end
// and goes on as the first start itself (took_over() is true there).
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
  enum class HandOver {
    delivered,  // the running instance has the arguments
    now_first,  // it ended while quitting: this start holds the channel now
  };
  virtual ~InstanceChannel() = default;
  // True when this start is the first; `on_hand_over` then gets every later
  // start's arguments (on any thread) until release() or refuse_hand_overs().
  virtual base::Result<bool> claim(OnHandOver on_hand_over) = 0;
  // Only after claim() returned false. A holder that refuses hand-overs is
  // waited for; once it has ended this start claims in its place, with the
  // `on_hand_over` given to claim(), and gets now_first. An error when the
  // holder neither answers nor ends within the channel's limits.
  virtual base::Result<HandOver> hand_over(const std::vector<std::string>& argv, const std::string& cwd) = 0;
  // Only while holding the channel: every later start is told to wait, and
  // no `on_hand_over` runs once this has returned. The channel stays held
  // until release(). Idempotent.
  virtual void refuse_hand_overs() = 0;
  virtual void release() = 0;
};

// The first process's view of its channel, managed state of the application.
class SingleInstance {
 public:
  SingleInstance(std::shared_ptr<InstanceChannel> channel, bool took_over)
      : channel_(std::move(channel)), took_over_(took_over) {}
  // For the way out: later starts wait for this process to end instead of
  // handing over to it. Any thread.
  void refuse_hand_overs() { channel_->refuse_hand_overs(); }
  // True when this start waited for a quitting instance and took its place.
  bool took_over() const { return took_over_; }

 private:
  std::shared_ptr<InstanceChannel> channel_;
  bool took_over_;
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
