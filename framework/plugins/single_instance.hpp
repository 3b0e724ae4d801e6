#pragma once
// Single instance: the first start of a program claims a per-user channel; a
// later start hands its arguments and working folder to the first one and
// ends without opening a window (run() returns 0 at once).
// A later start ends only once the first one's UI thread has taken its
// arguments: the callback runs there and answers whether the application
// takes the start. A start the application refuses (it is on its way out),
// or that its UI thread does not reach within the channel's limit (the loop
// is ending or stuck), is told to wait: it asks again until the first one
// takes it or ends, within the channel's own limit, and once the first one
// has ended it goes on as the first start itself (took_over() is true
// there). Once the first one is on its way out
// (SingleInstance::refuse_hand_overs, registered as managed state in the
// first process), no start is taken any more and later starts wait at once.
//
// The channel is a seam: on Linux a per-user lock plus a Unix socket (peer uid
// checked); in tests FakeInstanceHub (headless_plugins.hpp).
//
// Usage:
//   builder.plugin(std::make_unique<SingleInstancePlugin>(
//       channel, argv, cwd, [](AppHandle& app, std::vector<std::string> args, std::string cwd) {
//         if (leaving(app)) return false;  // the later start runs by itself
//         ...;                             // the first process, on the UI thread
//         return true;
//       }));
//
// Thread: the callback runs on the UI thread of the first process and must
// return at once (start a task for slow work): the later start waits for it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app/app.hpp"

namespace orlix::fw {

// One later start's answer, shared by the channel, which waits for it, and
// the first process, which gives it (through HandOverReply). It is open
// until the first process takes the start up or the channel stops waiting;
// a start taken up is then accepted or refused. Any thread.
class HandOverVerdict {
 public:
  // The channel's side. Waits up to `patience` for the start to be taken
  // up, closing it when it has not been; a start taken up is waited for
  // until it is decided, however long that takes (the deciding callback
  // returns at once). True when the start was accepted.
  bool await(std::chrono::milliseconds patience);
  // The channel's side: a start not taken up yet never will be (the holder
  // refuses hand-overs, or it stops listening). Idempotent.
  void close();

 private:
  friend class HandOverReply;
  enum class State { open, taken, accepted, refused, closed };
  bool decide(const std::function<bool()>& take);
  void refuse();

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::open;
};

// The first process's handle on one later start's answer. Move-only; one
// dropped unanswered (its task never ran: the loop ended) refuses.
class HandOverReply {
 public:
  explicit HandOverReply(std::shared_ptr<HandOverVerdict> verdict) : verdict_(std::move(verdict)) {}
  HandOverReply(HandOverReply&&) noexcept = default;
  HandOverReply& operator=(HandOverReply&& other) noexcept;
  HandOverReply(const HandOverReply&) = delete;
  HandOverReply& operator=(const HandOverReply&) = delete;
  ~HandOverReply();

  // Runs `take` when the channel still waits for this start; its result is
  // the answer (true: accepted, the later start ends; false: refused, it
  // waits and runs by itself). False, without running `take`, when the
  // channel no longer waits: the later start was told to wait. Once.
  bool answer(const std::function<bool()>& take);

 private:
  std::shared_ptr<HandOverVerdict> verdict_;
};

class InstanceChannel {
 public:
  // Called on a thread of the channel's with each later start's arguments
  // and the reply it waits for; it passes them on and returns at once.
  using OnHandOver = std::function<void(std::vector<std::string> argv, std::string cwd, HandOverReply reply)>;
  enum class HandOver {
    delivered,  // the running instance took the arguments
    now_first,  // it ended while quitting: this start holds the channel now
  };
  virtual ~InstanceChannel() = default;
  // True when this start is the first; `on_hand_over` then gets every later
  // start's arguments (on any thread) until release() or refuse_hand_overs().
  virtual base::Result<bool> claim(OnHandOver on_hand_over) = 0;
  // Only after claim() returned false. A holder that does not take this
  // start (it refuses hand-overs, refuses this one, or does not answer in
  // time) is tried again until it takes it or ends; once it has ended this
  // start claims in its place, with the `on_hand_over` given to claim(), and
  // gets now_first. An error when the holder neither answers nor ends
  // within the channel's limits.
  virtual base::Result<HandOver> hand_over(const std::vector<std::string>& argv, const std::string& cwd) = 0;
  // Only while holding the channel: every later start is told to wait, and
  // no start is taken up once this has returned (a reply still on its way
  // answers false). The channel stays held until release(). Idempotent.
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

// UI thread of the first process: true when the application takes the
// start, false when the later start is to run by itself.
using SecondInstanceCallback =
    std::function<bool(AppHandle& app, std::vector<std::string> argv, std::string cwd)>;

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
