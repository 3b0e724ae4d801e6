#pragma once
// Every test program links fatal_signal_report.cpp (cmake/OrlixTargets.cmake),
// which installs, before main, a handler for SIGSEGV, SIGABRT, SIGBUS, SIGILL
// and SIGFPE. On such a signal it writes one line naming the signal and the
// thread, then the stack (one frame a line, as backtrace_symbols_fd writes
// them; test programs export their symbols, so their own frames carry names),
// to standard error, and the program then dies of the same signal, so CTest
// still sees the abort or the crash. A test that dies "Subprocess aborted" in
// CI thus says where.
//
// A signal whose action is not the default when the program starts (a
// sanitizer's own handler, installed earlier) is left alone, so its report
// is unchanged; a ThreadSanitizer build installs nothing, since its runtime
// defers and wraps every handler.
//
// Usage:
//   if (orlix::testing::fatal_signal_reported(SIGABRT)) ...
//
// Any thread; async-signal-safe.

namespace orlix::testing {

// Whether this program reports `signal` itself.
bool fatal_signal_reported(int signal);

}  // namespace orlix::testing
