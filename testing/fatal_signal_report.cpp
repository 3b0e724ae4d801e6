// The fatal-signal report of the test programs (fatal_signal_report.hpp).
// Everything the handler calls is async-signal-safe: write(2), sigaction(2),
// raise(3), nanosleep(2), and backtrace(3), whose one unsafe step (loading
// the unwinder on its first call) is done at install time.
#include "testing/fatal_signal_report.hpp"

#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace orlix::testing {

namespace {

struct ReportedSignal {
  int number;
  const char* name;
};

constexpr ReportedSignal kReportedSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"},
};

// Set at install time, before any thread but the main one runs.
bool installed[std::size(kReportedSignals)] = {};

// A stack overflow leaves no stack to report it on. Only the main thread
// gets this one (an alternate stack is per thread); others report on their
// own stack, which is enough for anything but an overflow.
alignas(16) char alternate_stack[64 * 1024];

std::atomic<int> reporting{0};  // 0: nobody yet, 1: writing, 2: done

void write_text(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

void write_number(long value) {
  char digits[24];
  char* end = digits + sizeof(digits) - 1;
  *end = '\0';
  char* at = end;
  const bool negative = value < 0;
  unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    *--at = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (negative) *--at = '-';
  write_text(at);
}

const char* name_of(int signal) {
  for (const auto& reported : kReportedSignals)
    if (reported.number == signal) return reported.name;
  return "signal";
}

void report(int signal) {
  char thread_name[17] = {};
  (void)::prctl(PR_GET_NAME, thread_name, 0, 0, 0);
  write_text("\n*** Fatal signal ");
  write_text(name_of(signal));
  write_text(" in thread ");
  write_number(::syscall(SYS_gettid));
  write_text(" \"");
  write_text(thread_name);
  write_text("\"; stack, innermost first:\n");
  void* frames[128];
  const int count = ::backtrace(frames, static_cast<int>(std::size(frames)));
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  write_text("*** End of the stack\n");
}

void on_fatal_signal(int signal, siginfo_t*, void*) {
  int nobody = 0;
  if (reporting.compare_exchange_strong(nobody, 1)) {
    report(signal);
    reporting.store(2);
  } else {
    // Another thread is writing its report: give it a moment to end before
    // this signal ends the program.
    for (int turn = 0; turn < 200 && reporting.load() != 2; ++turn) {
      const timespec pause{.tv_sec = 0, .tv_nsec = 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  // Die of the signal itself: it stays blocked until this handler returns,
  // and then takes its default action (an abort is raised again; a fault
  // happens again when the instruction is retried).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kInstall = false;  // its runtime defers and wraps handlers
#else
constexpr bool kInstall = true;
#endif

bool install() {
  if (!kInstall) return false;
  // The unwinder is loaded on backtrace's first call, which may allocate:
  // never inside the handler.
  void* warm_up[1];
  (void)::backtrace(warm_up, 1);

  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof(alternate_stack);
  (void)::sigaltstack(&stack, nullptr);

  bool any = false;
  for (std::size_t i = 0; i < std::size(kReportedSignals); ++i) {
    const int number = kReportedSignals[i].number;
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) != 0) continue;
    const bool is_default = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
    if (!is_default) continue;  // a sanitizer's, which reports on its own
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    if (::sigaction(number, &action, nullptr) == 0) installed[i] = any = true;
  }
  return any;
}

const bool installed_at_start = install();

}  // namespace

bool fatal_signal_reported(int signal) {
  (void)installed_at_start;
  for (std::size_t i = 0; i < std::size(kReportedSignals); ++i)
    if (kReportedSignals[i].number == signal) return installed[i];
  return false;
}

}  // namespace orlix::testing
