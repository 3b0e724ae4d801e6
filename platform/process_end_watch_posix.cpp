#include "platform/process_end_watch.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orlix::platform {

OsResult<std::unique_ptr<ProcessEndWatch>> ProcessEndWatch::start(const ProcessIdentity& process,
                                                                  std::string thread_name,
                                                                  std::function<void()> on_end) {
  auto held = ProcessHandle::open(process.pid);
  if (!held) return std::unexpected(held.error());
  if (held->identity() != process) return fail_os(ESRCH, "the watched process is no longer the one named");
  const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) return fail_os(errno, "eventfd");
  std::unique_ptr<ProcessEndWatch> watch(new ProcessEndWatch(std::move(*held), UniqueFd(stop)));
  const int pidfd = watch->process_.fd();
  watch->thread_ = std::thread([pidfd, stop, name = std::move(thread_name), on_end = std::move(on_end)] {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      // A stop asked for wins over an end seen at the same moment: the owner
      // is going and must not be called.
      if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
      if (fds[0].revents != 0) {
        on_end();
        return;
      }
    }
  });
  return watch;
}

ProcessEndWatch::~ProcessEndWatch() {
  const std::uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
  if (!thread_.joinable()) return;
  // Destroyed from its own `on_end` (the last owner let go there): the
  // thread is on its way out and cannot wait for itself.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace orlix::platform
