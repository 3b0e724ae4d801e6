#include "framework/plugins/single_instance.hpp"

namespace orlix::fw {

bool HandOverVerdict::await(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, patience, [&] { return state_ != State::open; })) state_ = State::closed;
  // Taken up: the decision is being made on the holder's UI thread now, and
  // the start may already be acted on, so it is waited for to the end.
  changed_.wait(lock, [&] { return state_ != State::taken; });
  return state_ == State::accepted;
}

void HandOverVerdict::close() {
  std::lock_guard lock(mutex_);
  if (state_ != State::open) return;
  state_ = State::closed;
  changed_.notify_all();
}

bool HandOverVerdict::decide(const std::function<bool()>& take) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::open) return false;
    state_ = State::taken;
  }
  // Settled however `take` ends: the channel waits for the answer.
  struct Settle {
    HandOverVerdict& verdict;
    bool accepted = false;
    ~Settle() {
      std::lock_guard lock(verdict.mutex_);
      verdict.state_ = accepted ? State::accepted : State::refused;
      verdict.changed_.notify_all();
    }
  } settle{*this};
  settle.accepted = take();
  return settle.accepted;
}

void HandOverVerdict::refuse() {
  std::lock_guard lock(mutex_);
  if (state_ != State::open) return;
  state_ = State::refused;
  changed_.notify_all();
}

HandOverReply& HandOverReply::operator=(HandOverReply&& other) noexcept {
  if (this != &other) {
    if (verdict_) verdict_->refuse();
    verdict_ = std::move(other.verdict_);
  }
  return *this;
}

HandOverReply::~HandOverReply() {
  if (verdict_) verdict_->refuse();
}

bool HandOverReply::answer(const std::function<bool()>& take) {
  auto verdict = std::move(verdict_);
  if (!verdict) return false;
  return verdict->decide(take);
}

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
  // A reply that never reaches the UI thread (no application, a loop that
  // ended) is dropped, which refuses the start: it then runs by itself.
  std::weak_ptr<AppCore> weak = app.core();
  auto callback = callback_;
  ORLIX_TRY(bool first, channel_->claim([weak, callback](std::vector<std::string> argv, std::string cwd,
                                                         HandOverReply reply) {
    auto core = weak.lock();
    if (!core || !callback) return;
    AppHandle handle(core);
    handle.run_on_ui([weak, callback, argv = std::move(argv), cwd = std::move(cwd),
                      reply = std::move(reply)]() mutable {
      auto core = weak.lock();
      if (!core) return;
      AppHandle on_ui(core);
      reply.answer([&] { return callback(on_ui, std::move(argv), std::move(cwd)); });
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
