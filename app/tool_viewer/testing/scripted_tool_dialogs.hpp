#pragma once
// ScriptedToolDialogs: the viewer's dialogs for tests. A Save dialog takes
// the next scripted answer at once (a path, or none for Cancel); with no
// answer scripted it stays open until the test answers it with
// answer_open() (on the UI thread). Every dialog's options and every error
// box are recorded, and a test waits for them by condition.
// Thread: the dialogs' calls on the UI thread; the readers and waits from
// any thread.
//
// Usage:
//   auto dialogs = std::make_shared<ScriptedToolDialogs>();
//   dialogs->script_answer(folder + "/plan.pdf");
//   ... the page downloads ...
//   EXPECT_TRUE(dialogs->wait_for_errors(1));

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/tool_viewer/tool_dialogs.hpp"

namespace orlix::app::testing {

struct ShownError {
  std::string title;
  std::string text;
  bool owned = false;  // it had the viewer window as its owner
};

class ScriptedToolDialogs final : public ToolDialogs {
 public:
  void script_answer(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(path));
  }

  void ask_save_path(const std::shared_ptr<fw::Window>& owner, const fw::SaveOptions& options,
                     ToolPathAnswer done) override {
    std::optional<std::optional<std::string>> answer;
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(options);
      owned_asks_ += owner ? 1 : 0;
      if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
      } else {
        open_.push_back(std::move(done));
      }
      changed_.notify_all();
    }
    if (answer) done(std::move(*answer));
  }

  void show_error(const std::shared_ptr<fw::Window>& owner, std::string_view title,
                  std::string_view text) override {
    std::lock_guard lock(mutex_);
    errors_.push_back({std::string(title), std::string(text), owner != nullptr});
    changed_.notify_all();
  }

  // Answers the oldest dialog still open; false when none is.
  bool answer_open(std::optional<std::string> path) {
    ToolPathAnswer done;
    {
      std::lock_guard lock(mutex_);
      if (open_.empty()) return false;
      done = std::move(open_.front());
      open_.pop_front();
    }
    done(std::move(path));
    return true;
  }

  std::vector<fw::SaveOptions> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  int owned_asks() const {
    std::lock_guard lock(mutex_);
    return owned_asks_;
  }
  std::vector<ShownError> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::size_t open_dialogs() const {
    std::lock_guard lock(mutex_);
    return open_.size();
  }

  bool wait_for_asks(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return asked_.size() >= count; });
  }
  bool wait_for_errors(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return errors_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::optional<std::string>> answers_;
  std::deque<ToolPathAnswer> open_;
  std::vector<fw::SaveOptions> asked_;
  int owned_asks_ = 0;
  std::vector<ShownError> errors_;
};

}  // namespace orlix::app::testing
