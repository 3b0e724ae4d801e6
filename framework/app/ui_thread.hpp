#pragma once
// Reaching the UI thread from anywhere.
//   run_on_ui(backend, fn): post; false when the UI loop has ended.
//   run_on_ui_and_wait(backend, fn): runs inline when already on the UI thread
//     (so a wait issued there never deadlocks), otherwise posts and waits for
//     the result. Errors with kUiLoopGone when the loop ended before running it.
//
// Usage:
//   ORLIX_TRY(auto title, run_on_ui_and_wait(backend, [&] { return native.title(); }));
//
// Any thread. Use the waiting form for short getters; handlers post.
//
// Thread rules that are checked, not only written: a UI-thread-only call
// begins with ORLIX_ASSERT_UI_THREAD(backend), a step that blocks (and so
// must never run on the UI thread) with ORLIX_ASSERT_OFF_UI_THREAD(backend);
// `backend` is anything with on_ui_thread(). A violation prints one line
// naming the call to stderr and aborts.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/base/error.hpp"
#include "framework/backend/backend.hpp"
#include "framework/runtime/one_shot.hpp"

// Aborts when a UI-thread-only call runs elsewhere: a wrong thread is a bug, not an error.
#define ORLIX_ASSERT_UI_THREAD(backend) ::orlix::fw::detail::assert_ui_thread((backend).on_ui_thread(), __func__)
#define ORLIX_ASSERT_OFF_UI_THREAD(backend) ::orlix::fw::detail::assert_off_ui_thread((backend).on_ui_thread(), __func__)

namespace orlix::fw {

namespace detail {
[[noreturn]] void ui_thread_violation(const char* where, bool wanted_ui);
inline void assert_ui_thread(bool on_ui, const char* where) {
  if (!on_ui) ui_thread_violation(where, true);
}
inline void assert_off_ui_thread(bool on_ui, const char* where) {
  if (on_ui) ui_thread_violation(where, false);
}
}  // namespace detail

inline constexpr std::string_view kUiLoopGone = "The window event loop is not running.";

inline bool run_on_ui(Backend& backend, std::move_only_function<void()> fn) {
  return backend.post(std::move(fn));
}

template <class F, class R = std::invoke_result_t<F&>>
base::Result<R> run_on_ui_and_wait(Backend& backend, F&& fn) {
  if (backend.on_ui_thread()) {
    if constexpr (std::is_void_v<R>) {
      fn();
      return {};
    } else {
      return fn();
    }
  }
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto slot = std::make_shared<OneShot<Value>>();
  OneShotPromise<Value> promise(slot);
  // The waiter outlives the task (it waits for it), so capturing fn by
  // reference is sound; a task dropped unrun only touches the promise.
  backend.post([&fn, promise = std::move(promise)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise.deliver(std::monostate{});
    } else {
      promise.deliver(fn());
    }
  });
  auto outcome = slot->wait();
  if (!outcome) return base::fail(std::string(kUiLoopGone));
  if constexpr (std::is_void_v<R>) {
    return {};
  } else {
    return std::move(*outcome);
  }
}

}  // namespace orlix::fw
