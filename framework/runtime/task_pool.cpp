#include "framework/runtime/task_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "core/base/error.hpp"

namespace orlix::fw {

namespace {

void name_this_thread(const std::string& base, std::size_t index) {
  std::string name = base + "-" + std::to_string(index);
  if (name.size() > 15) name.resize(15);
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace

TaskPool::TaskPool(TaskPoolOptions options) : options_(std::move(options)) {
  ORLIX_ASSERT(options_.max_threads >= 1 && options_.min_threads <= options_.max_threads);
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < options_.min_threads; ++i) spawn_locked();
}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::spawn_locked() {
  ++live_;
  std::size_t index = next_index_++;
  threads_.emplace_back([this, index] { worker_main(index); });
  thread_ids_.push_back(threads_.back().get_id());
}

bool TaskPool::post(std::move_only_function<void()> job) {
  std::vector<std::thread> retired;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    retired.swap(retired_);
    queue_.push_back(std::move(job));
    // Elastic pools grow when every thread is busy, so a blocking job never
    // waits behind another blocking job while room remains.
    if (idle_ < queue_.size() && live_ < options_.max_threads) spawn_locked();
  }
  cv_.notify_one();
  for (auto& t : retired) t.join();
  return true;
}

bool TaskPool::on_pool_thread() const {
  std::lock_guard lock(mutex_);
  auto self = std::this_thread::get_id();
  return std::find(thread_ids_.begin(), thread_ids_.end(), self) != thread_ids_.end();
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

void TaskPool::worker_main(std::size_t index) {
  name_this_thread(options_.name, index);
  std::unique_lock lock(mutex_);
  bool retired = false;
  for (;;) {
    ++idle_;
    bool woke = cv_.wait_for(lock, options_.idle_timeout,
                             [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) break;
    if (!woke) {
      if (live_ > options_.min_threads) {
        // An idle elastic thread retires and hands its handle over for joining.
        auto self = std::this_thread::get_id();
        for (std::size_t i = 0; i < threads_.size(); ++i) {
          if (threads_[i].get_id() != self) continue;
          retired_.push_back(std::move(threads_[i]));
          threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
        std::erase(thread_ids_, self);
        retired = true;
        break;
      }
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A failed job is the job's own affair; its promise reports no result.
    }
    job = nullptr;
    lock.lock();
  }
  const std::size_t left = --live_;
  lock.unlock();
  // Outside the lock: the observer may ask the pool for its state.
  if (retired && options_.on_thread_retired) options_.on_thread_retired(left);
}

void TaskPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty() && retired_.empty()) return;  // already done
  }
  ORLIX_ASSERT(!on_pool_thread());
  std::deque<std::move_only_function<void()>> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
    for (auto& t : retired_) threads.push_back(std::move(t));
    retired_.clear();
  }
  cv_.notify_all();
  // Dropped before the join, outside the lock: their waiters learn at once
  // that no result will come, even while a running job is still busy.
  dropped.clear();
  for (auto& t : threads) t.join();
}

}  // namespace orlix::fw
