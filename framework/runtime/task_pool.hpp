#pragma once
// A pool of named worker threads running posted jobs in FIFO order.
// Fixed pools start their threads at once; elastic pools grow on demand up to
// `max_threads` and let idle threads go after `idle_timeout`.
//
// Guarantees: a job runs at most once; jobs still queued at shutdown() are
// destroyed without running (their captured promises then report "no result").
// An exception escaping a job is caught and dropped: the job simply failed.
// `on_thread_retired`, when set, runs on an idle thread that has just left
// the pool (thread_count() already counts it out), with the number of
// threads left; it must not call shutdown().
//
// Usage:
//   TaskPool pool({.name = "fw-task", .min_threads = 2, .max_threads = 2});
//   pool.post([] { work(); });
//   pool.shutdown();                       // joins; also done by the destructor
//
// Any thread, except shutdown() from a pool thread (asserts).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orlix::fw {

struct TaskPoolOptions {
  std::string name = "fw-pool";  // thread names get "-N"; Linux keeps 15 bytes
  std::size_t min_threads = 1;
  std::size_t max_threads = 1;
  std::chrono::milliseconds idle_timeout{10'000};
  std::function<void(std::size_t threads_left)> on_thread_retired{};
};

class TaskPool {
 public:
  explicit TaskPool(TaskPoolOptions options);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // False once the pool is shut down; the job is then destroyed unrun.
  bool post(std::move_only_function<void()> job);
  void shutdown();
  bool on_pool_thread() const;
  // Threads alive now (running or idle).
  std::size_t thread_count() const;

 private:
  void spawn_locked();
  void worker_main(std::size_t index);

  TaskPoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> thread_ids_;
  // Threads that retired while idle; joined by the next post() or shutdown()
  // so their stacks are given back.
  std::vector<std::thread> retired_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  std::size_t next_index_ = 0;
  bool stopping_ = false;
};

}  // namespace orlix::fw
