#pragma once
// The operating system's failures as values.
//   - os_error_text(N) is "<system text> (os error N)", the same text on every
//     thread (no locale or static buffer is shared).
//   - from_errno(N, what) is the base::Error "<what>: <system text> (os error N)".
//   - OsError keeps the number beside that sentence for callers that branch
//     on it (EEXIST, ENOENT, EPIPE...). It converts to base::Error, so ORLIX_TRY
//     passes it up through functions that return base::Result.
//
// Usage:
//   if (::mkdir(p, 0700) != 0) return std::unexpected(os_error(errno, "cannot create " + p));
//   auto r = files.mkdir(p, 0700);
//   if (!r && r.error().code == EEXIST) { /* already there */ }
//   ORLIX_TRY_VOID(files.fsync(fd.get()));   // inside a base::Result function
//
// Any thread.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"

namespace orlix::platform {

struct OsError {
  int code = 0;         // the errno value
  std::string message;  // "<what>: <system text> (os error N)"

  operator base::Error() const& { return base::Error{message}; }  // NOLINT(google-explicit-constructor)
  operator base::Error() && { return base::Error{std::move(message)}; }  // NOLINT(google-explicit-constructor)
  friend bool operator==(const OsError&, const OsError&) = default;
};

template <class T = void>
using OsResult = std::expected<T, OsError>;

// "<system text> (os error N)".
std::string os_error_text(int error_number);

// "<what>: <system text> (os error N)".
base::Error from_errno(int saved_errno, std::string_view what);

// The same sentence, keeping the number.
OsError os_error(int saved_errno, std::string_view what);

inline std::unexpected<OsError> fail_os(int saved_errno, std::string_view what) {
  return std::unexpected(os_error(saved_errno, what));
}

}  // namespace orlix::platform
