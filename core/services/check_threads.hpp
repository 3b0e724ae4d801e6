#pragma once
// The threads bundle verification spreads its file checks over: hashing a
// bundle is bound by the processor, one file at a time leaves the others
// idle while the user waits for the services to start.
//   - check_thread_count: the machine's processors, at least 1 and at most
//     kMaxCheckThreads (a bundle's files are many but small; more threads
//     only contend for the page cache).
//   - run_on_threads(count, body): body runs on `count` threads at once, the
//     calling thread being one of them, and the call returns once every run
//     has returned. When the system can start no more threads, fewer run
//     (the caller's at least): body must share its work out itself, so the
//     work is the same however many run.
// Thread: any; nothing outlives the call.
//
// Usage:
//   std::atomic<std::size_t> next{0};
//   run_on_threads(check_thread_count(), [&] { for (std::size_t i = next++; i < n; i = next++) check(i); });

#include <cstddef>
#include <functional>

namespace orlix::services {

inline constexpr std::size_t kMaxCheckThreads = 8;

std::size_t check_thread_count();

void run_on_threads(std::size_t count, const std::function<void()>& body);

}  // namespace orlix::services
