/*
 * Replaces services outside the program with in-memory doubles: the single-instance channel,
 * dialogs, the address launcher and the updater. Instance channels share one hub, whose mutex
 * guards the current owner, its handler and the hand-overs awaiting an answer; a channel claims
 * ownership or passes its arguments to the owner. Dialogs use up scripted answers in the order
 * they were queued. The launcher and updater record successful calls and return whatever failure
 * has been set.
 */
#include "framework/headless/headless_plugins.hpp"

#include <algorithm>

namespace orlix::fw {

namespace {

// How often a later start told to wait asks again.
constexpr std::chrono::milliseconds kRetryDelay{10};

}  // namespace

// Plays one start of the program. It shares ownership of the hub, while the hub knows its owner
// only by raw pointer, which is why destruction has to release it.
class FakeInstanceChannel final : public InstanceChannel {
 public:
  explicit FakeInstanceChannel(std::shared_ptr<FakeInstanceHub> hub) : hub_(std::move(hub)) {}
  ~FakeInstanceChannel() override { release(); }

  base::Result<bool> claim(OnHandOver on_hand_over) override {
    std::lock_guard lock(hub_->mutex_);
    if (hub_->owner_ != nullptr) {
      // Kept for hand_over(), which installs this handler if the owner goes away in the meantime.
      pending_ = std::move(on_hand_over);
      return false;
    }
    take(std::move(on_hand_over));
    return true;
  }

  // Loops until this channel becomes the owner, the owner accepts the arguments, or the wait runs
  // out. An owner that declines or does not answer in time is asked again.
  base::Result<HandOver> hand_over(const std::vector<std::string>& argv, const std::string& cwd) override {
    std::unique_lock lock(hub_->mutex_);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
      if (hub_->owner_ == nullptr) {
        // Relies on an earlier claim() having left a handler; without one, later starts would be
        // told that nobody is listening.
        take(std::move(pending_));
        return HandOver::now_first;
      }
      if (!hub_->refusing_) {
        if (!hub_->primary_) return base::fail("The first instance is not listening.");
        auto verdict = std::make_shared<HandOverVerdict>();
        // Listed before the handler runs, so that refuse_hand_overs() and release() can close it
        // while this thread waits.
        hub_->asking_.push_back(verdict);
        // The handler runs under the hub's lock, so it must not call back into the hub or a
        // channel on this thread; it answers through the reply object.
        hub_->primary_(argv, cwd, HandOverReply(verdict));
        const auto patience = hub_->answer_patience_;
        // Unlocked for the wait, because the owner needs this lock to refuse or release. Ownership
        // may have changed by the time it is taken again, so the loop checks it afresh.
        lock.unlock();
        const bool taken = verdict->await(patience);
        lock.lock();
        std::erase(hub_->asking_, verdict);
        if (taken) return HandOver::delivered;
      }
      // Told to wait, as a real later start is: it tries again until the
      // holder takes it or ends.
      const auto now = std::chrono::steady_clock::now();
      // Set at the first wait and then kept, so retries do not extend it. With a patience of 100
      // ms, a wait begun at 95 ms ends at 100, not at 105.
      if (!deadline) deadline = now + hub_->quit_patience_;
      if (now >= *deadline) return base::fail("The running instance of the program did not end.");
      // Only release() notifies, so the short delay is what leads to another try with an owner
      // that merely declined. The predicate filters out spurious wake-ups.
      hub_->released_.wait_until(lock, std::min(*deadline, now + kRetryDelay),
                                 [&] { return hub_->owner_ == nullptr; });
    }
  }

  void refuse_hand_overs() override {
    std::lock_guard lock(hub_->mutex_);
    if (hub_->owner_ != this) return;
    // Goes together with dropping the handler: without the flag, later starts would fail at once
    // for lack of a handler instead of waiting for the owner to end.
    hub_->refusing_ = true;
    hub_->primary_ = nullptr;
    for (const auto& verdict : hub_->asking_) verdict->close();
  }

  void release() override {
    std::lock_guard lock(hub_->mutex_);
    // Makes a second release, or the end of a channel that never became owner, leave the current
    // owner alone.
    if (hub_->owner_ != this) return;
    hub_->owner_ = nullptr;
    hub_->refusing_ = false;
    hub_->primary_ = nullptr;
    for (const auto& verdict : hub_->asking_) verdict->close();
    // Several starts may be waiting. The first to get the lock takes over; the rest find a new
    // owner and ask it.
    hub_->released_.notify_all();
  }

 private:
  // Under the hub's lock.
  void take(OnHandOver on_hand_over) {
    hub_->owner_ = this;
    // Clears a refusal, so a new owner begins by accepting hand-overs.
    hub_->refusing_ = false;
    hub_->primary_ = std::move(on_hand_over);
  }

  std::shared_ptr<FakeInstanceHub> hub_;
  OnHandOver pending_;
};

std::shared_ptr<InstanceChannel> FakeInstanceHub::channel() {
  // Requires the hub to be held by a shared_ptr already; otherwise shared_from_this() throws.
  return std::make_shared<FakeInstanceChannel>(shared_from_this());
}

void FakeInstanceHub::set_quit_patience(std::chrono::milliseconds patience) {
  std::lock_guard lock(mutex_);
  // Read when a hand-over first has to wait, so a change does not move a deadline already set.
  quit_patience_ = patience;
}

void FakeInstanceHub::set_answer_patience(std::chrono::milliseconds patience) {
  std::lock_guard lock(mutex_);
  answer_patience_ = patience;
}

void ScriptedDialogs::script_folder(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  std::optional<PickedFolder> picked;
  if (answer) picked = PickedFolder::local(std::move(*answer));
  // No answer stands for a cancelled dialog and still takes a place in the queue, unlike an empty
  // queue, which makes the dialog fail.
  answers_.emplace_back(std::move(picked));
}
void ScriptedDialogs::script_folder_address(std::string address) {
  std::lock_guard lock(mutex_);
  answers_.emplace_back(std::optional<PickedFolder>(PickedFolder::at_address(std::move(address))));
}
void ScriptedDialogs::script_save(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  answers_.emplace_back(std::move(answer));
}
void ScriptedDialogs::script_message(MessageAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.emplace_back(answer);
}
void ScriptedDialogs::script_failure(std::string error) {
  std::lock_guard lock(mutex_);
  answers_.emplace_back(base::Error{std::move(error)});
}

std::vector<ScriptedDialogs::Request> ScriptedDialogs::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

base::Result<ScriptedDialogs::Answer> ScriptedDialogs::next(Request request) {
  // Called before locking, so the callback can itself script the answer or read requests() without
  // deadlock.
  if (on_request) on_request(request);
  std::lock_guard lock(mutex_);
  // Recorded before the answer is looked up, so a dialog that nobody scripted still shows in
  // requests().
  requests_.push_back(std::move(request));
  if (answers_.empty()) return base::fail("No answer was scripted for this dialog.");
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  if (auto* error = std::get_if<base::Error>(&answer)) return std::unexpected(*error);
  return answer;
}

base::Result<std::optional<PickedFolder>> ScriptedDialogs::pick_folder(const FolderPickOptions& options) {
  // Refused: no dialog, so nothing is recorded and no answer is used up.
  if (file_dialogs_refused()) return std::nullopt;
  ORLIX_TRY(auto answer, next(options));
  auto* folder = std::get_if<std::optional<PickedFolder>>(&answer);
  // The answer is already used up by now: a scripted save path met by a folder dialog is lost to
  // the save dialog that follows.
  if (folder == nullptr) return base::fail("The scripted answer is not a folder.");
  return *folder;
}

base::Result<std::optional<std::string>> ScriptedDialogs::save_file(const SaveOptions& options) {
  if (file_dialogs_refused()) return std::nullopt;
  ORLIX_TRY(auto answer, next(options));
  auto* path = std::get_if<std::optional<std::string>>(&answer);
  if (path == nullptr) return base::fail("The scripted answer is not a path.");
  return *path;
}

base::Result<MessageAnswer> ScriptedDialogs::message(const MessageOptions& options) {
  // Messages skip the refusal check, which applies to file dialogs only.
  ORLIX_TRY(auto answer, next(options));
  auto* button = std::get_if<MessageAnswer>(&answer);
  if (button == nullptr) return base::fail("The scripted answer is not a button.");
  return *button;
}

base::Result<void> RecordingLauncher::launch(std::string_view url) {
  std::lock_guard lock(mutex_);
  // The error stays in force until fail_with() clears it, and a failed launch is not recorded.
  if (error_) return base::fail(*error_);
  launched_.emplace_back(url);
  return {};
}

std::vector<std::string> RecordingLauncher::launched() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

void RecordingLauncher::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

UpdaterBuilder ScriptedUpdater::builder() {
  return [self = shared_from_this()](const UpdaterBuildInput&) -> base::Result<std::shared_ptr<Updater>> {
    std::lock_guard lock(self->mutex_);
    // Counts failed builds too. Each successful build returns this same object, so its records
    // span all of them.
    ++self->builds_;
    if (self->build_failure) return base::fail(*self->build_failure);
    return std::shared_ptr<Updater>(self);
  };
}

int ScriptedUpdater::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

base::Result<std::optional<UpdateInfo>> ScriptedUpdater::check() {
  if (check_failure) return base::fail(*check_failure);
  return offer;
}

base::Result<DownloadedUpdate> ScriptedUpdater::download(const UpdateInfo& update, DownloadProgress progress) {
  // Runs before the failure check, so the callback can still make this download fail, and without
  // the lock, so it may call downloaded().
  if (during_download) during_download();
  if (download_failure) return base::fail(*download_failure);
  if (progress) progress(1, 1);
  std::lock_guard lock(mutex_);
  downloaded_.push_back(update.version);
  return DownloadedUpdate{.version = update.version, .path = "/scripted/installer", .folder = "/scripted"};
}

base::Result<void> ScriptedUpdater::install(const DownloadedUpdate& update) {
  if (install_failure) return base::fail(*install_failure);
  std::lock_guard lock(mutex_);
  // Reached only on success, so installed() leaves out failed attempts.
  installed_.push_back(update.version);
  return {};
}

std::vector<std::string> ScriptedUpdater::downloaded() const {
  std::lock_guard lock(mutex_);
  return downloaded_;
}

std::vector<std::string> ScriptedUpdater::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

}  // namespace orlix::fw
