#pragma once
// Failures are values. Two families reach callers:
//   - Error: one English sentence (for a user, or a one-line diagnostic);
//   - ErrorRecord: a short snake_case `code` plus the user's `message`, for
//     callers that branch on the kind of failure and show the text.
// Bugs are not errors: a broken invariant aborts through ORLIX_ASSERT.
//
// Usage:
//   Result<int> parse_port(std::string_view s);
//   ORLIX_TRY(auto port, parse_port(text));          // early return on error
//   return std::unexpected(Error{"The port is not a number."});
//
// Any thread.

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace orlix::base {

struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

struct ErrorRecord {
  std::string code;
  std::string message;
  friend bool operator==(const ErrorRecord&, const ErrorRecord&) = default;
};

template <class T = void>
using Result = std::expected<T, Error>;

template <class T = void>
using RecordResult = std::expected<T, ErrorRecord>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}
// A sentence constant (std::string_view) or a literal: without these two,
// a string_view caller would have to build the string itself, and a literal
// would be ambiguous between the overloads.
inline std::unexpected<Error> fail(std::string_view message) { return fail(std::string(message)); }
inline std::unexpected<Error> fail(const char* message) { return fail(std::string(message)); }

inline std::unexpected<ErrorRecord> fail_record(std::string code, std::string message) {
  return std::unexpected(ErrorRecord{std::move(code), std::move(message)});
}

[[noreturn]] inline void assertion_failed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "assertion failed: %s at %s:%d\n", expr, file, line);
  std::abort();
}

}  // namespace orlix::base

// Checked in every build type: a broken invariant must not run on silently.
#define ORLIX_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::orlix::base::assertion_failed(#expr, __FILE__, __LINE__))

#define ORLIX_CONCAT_INNER(a, b) a##b
#define ORLIX_CONCAT(a, b) ORLIX_CONCAT_INNER(a, b)

// ORLIX_TRY(decl, expr): evaluates a std::expected; returns its error from the
// enclosing function, otherwise binds the value to decl.
#define ORLIX_TRY(decl, expr)                                       \
  auto ORLIX_CONCAT(orlix_try_, __LINE__) = (expr);                 \
  if (!ORLIX_CONCAT(orlix_try_, __LINE__))                          \
    return std::unexpected(std::move(ORLIX_CONCAT(orlix_try_, __LINE__)).error()); \
  decl = std::move(*ORLIX_CONCAT(orlix_try_, __LINE__))

// ORLIX_TRY_VOID(expr): the same for results without a value.
#define ORLIX_TRY_VOID(expr)                                        \
  do {                                                              \
    auto orlix_try_v = (expr);                                      \
    if (!orlix_try_v) return std::unexpected(std::move(orlix_try_v).error()); \
  } while (0)
