#pragma once
// A minimal check recorder for the Wine harness: every failed check prints
// one line with its place and the harness exits non-zero at the end.
//
// Guarantees: checks never abort, so one run reports every failure.
// Thread: any (the harness is single-threaded apart from its wrong-thread probe).
// Errors: none.
//
// Usage:
//   CHECK(frame != nullptr);
//   CHECK_EQ(Width(rect), 776);
//   return FailureCount() == 0 ? 0 : 1;

#include <cstdio>

namespace harness {

int& FailureCountRef();
inline int FailureCount() { return FailureCountRef(); }

inline bool Check(bool ok, const char* what, const char* file, int line) {
  if (!ok) {
    ++FailureCountRef();
    std::printf("FAIL %s:%d: %s\n", file, line, what);
    std::fflush(stdout);
  }
  return ok;
}

template <class A, class B>
bool CheckEq(const A& a, const B& b, const char* what, const char* file, int line) {
  if (a == b) return true;
  ++FailureCountRef();
  std::printf("FAIL %s:%d: %s (%lld vs %lld)\n", file, line, what, static_cast<long long>(a),
              static_cast<long long>(b));
  std::fflush(stdout);
  return false;
}

}  // namespace harness

#define CHECK(cond) ::harness::Check(static_cast<bool>(cond), #cond, __FILE__, __LINE__)
#define CHECK_EQ(a, b) ::harness::CheckEq((a), (b), #a " == " #b, __FILE__, __LINE__)
