#pragma once
// The async runtime: a small task pool for command tasks and an elastic
// blocking pool for file, process and network work.
//
// `spawn_blocking` hands back a BlockingFuture whose outcome is the job's value
// or "no result" (nullopt) when the job threw or was dropped unrun at shutdown.
// Waiting: `then(fn)` continues on the task pool without blocking anybody;
// `get()` blocks the caller and is meant for threads that may block.
//
// Usage:
//   Runtime rt({});
//   rt.spawn_blocking([] { return read_file(); })
//       .then(rt, [responder](std::optional<Bytes> r) { ... });
//   auto v = rt.spawn_blocking([] { return 1; }).get();   // std::optional<int>
//
// Any thread. shutdown() (also the destructor) joins both pools.

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "framework/runtime/one_shot.hpp"
#include "framework/runtime/task_pool.hpp"

namespace orlix::fw {

struct RuntimeOptions {
  std::size_t task_threads = 4;
  std::size_t blocking_threads = 64;
};

class Runtime;

template <class T>
class BlockingFuture {
 public:
  explicit BlockingFuture(std::shared_ptr<OneShot<T>> slot) : slot_(std::move(slot)) {}

  std::optional<T> get() { return slot_->wait(); }
  std::optional<T> get_for(std::chrono::milliseconds timeout) { return slot_->wait_for(timeout); }
  bool ready() const { return slot_->ready(); }

  // Runs `fn` with the outcome as a task on the runtime's task pool.
  void then(Runtime& runtime, std::move_only_function<void(std::optional<T>)> fn);

 private:
  std::shared_ptr<OneShot<T>> slot_;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // A command task. False when the runtime has shut down.
  bool spawn(std::move_only_function<void()> task);

  template <class F, class R = std::invoke_result_t<F&>>
  auto spawn_blocking(F job) {
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    auto slot = std::make_shared<OneShot<Value>>();
    OneShotPromise<Value> promise(slot);
    blocking_.post([job = std::move(job), promise = std::move(promise)]() mutable {
      if constexpr (std::is_void_v<R>) {
        job();
        promise.deliver(std::monostate{});
      } else {
        promise.deliver(job());
      }
    });
    return BlockingFuture<Value>(std::move(slot));
  }

  void shutdown();

 private:
  TaskPool tasks_;
  TaskPool blocking_;
};

template <class T>
void BlockingFuture<T>::then(Runtime& runtime,
                             std::move_only_function<void(std::optional<T>)> fn) {
  slot_->then([&runtime, fn = std::move(fn)](std::optional<T> outcome) mutable {
    // A runtime already shut down runs the continuation here rather than lose
    // it: a responder inside must still answer.
    auto shared = std::make_shared<std::pair<decltype(fn), std::optional<T>>>(std::move(fn),
                                                                             std::move(outcome));
    if (!runtime.spawn([shared] { shared->first(std::move(shared->second)); })) {
      shared->first(std::move(shared->second));
    }
  });
}

}  // namespace orlix::fw
