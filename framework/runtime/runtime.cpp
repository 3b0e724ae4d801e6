/*
 * Pairs a fixed-size pool for tasks with an elastic one for blocking jobs, and stops them in a set
 * order.
 */
#include "framework/runtime/runtime.hpp"

namespace orlix::fw {

Runtime::Runtime(RuntimeOptions options)
    : tasks_({.name = "fw-task",
              .min_threads = options.task_threads,
              .max_threads = options.task_threads}),
      blocking_({.name = "fw-blocking",
                 .min_threads = 0,
                 .max_threads = options.blocking_threads,
                 .idle_timeout = std::chrono::seconds(10)}) {}

Runtime::~Runtime() { shutdown(); }

bool Runtime::spawn(std::move_only_function<void()> task) { return tasks_.post(std::move(task)); }

void Runtime::shutdown() {
  // Blocking jobs first: their continuations are posted to the task pool.
  blocking_.shutdown();
  // Tasks still queued at this point, continuations posted by the last blocking jobs included, are
  // destroyed unrun.
  tasks_.shutdown();
}

}  // namespace orlix::fw
