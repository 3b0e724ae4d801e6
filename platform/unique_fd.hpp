#pragma once
// UniqueFd: sole owner of one file descriptor; closes it when destroyed or
// reset. Move-only. An empty UniqueFd holds -1.
// Closing never retries: on Linux the descriptor is gone even when close()
// reports EINTR, and a retry could close a descriptor another thread just got.
// Callers that must see a close error (data written through NFS, say) use
// Files::close instead.
//
// Usage:
//   UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return fail_os(errno, "cannot open");
//   read_from(fd.get());
//   int raw = fd.release();   // the caller now closes raw
//
// Not shared between threads without a lock of the caller's.

#include <utility>

namespace orlix::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }

  // Closes the held descriptor (if any) and takes fd.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace orlix::platform
