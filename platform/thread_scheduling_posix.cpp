/*
 * Reads and sets CPU masks and nice values per thread, and builds the process-wide forms from
 * those calls. Process reads go through read_agreed, which demands one common value; process
 * installs go through install_on_threads, which lists the threads repeatedly to catch those
 * started meanwhile. Both treat ESRCH from a single thread as a thread that has ended and carry
 * on.
 */
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>

#include "platform/procfs.hpp"
#include "platform/thread_scheduling.hpp"

namespace orlix::platform {
namespace {

constexpr int kInstallPasses = 4;

std::string thread_text(int tid) { return tid == 0 ? "the calling thread" : "thread " + std::to_string(tid); }

// Reads one value from every thread; they must all agree.
template <class Value>
OsResult<Value> read_agreed(int pid, const std::function<OsResult<Value>(int tid)>& read, std::string_view what) {
  ORLIX_TRY(std::vector<int> tids, list_thread_ids(pid));
  std::optional<Value> agreed;
  for (const int tid : tids) {
    auto value = read(tid);
    if (!value) {
      if (value.error().code == ESRCH) continue;  // the thread ended meanwhile
      return std::unexpected(std::move(value).error());
    }
    // Masks 0b10 and 0b10 agree on 0b10; 0b10 followed by 0b01 fails with EDOM at the second
    // thread.
    if (agreed && *agreed != *value) {
      return fail_os(EDOM, "the threads of process " + std::to_string(pid) + " differ in " + std::string(what));
    }
    agreed = *value;
  }
  // Nothing was agreed, so no listed thread lived long enough to be read.
  if (!agreed) return fail_os(ESRCH, "process " + std::to_string(pid) + " has no threads");
  return *agreed;
}

// Applies `set` to every thread, passing over the threads again until a
// listing shows none that was not handled.
OsResult<void> install_on_threads(int pid, const std::function<OsResult<void>(int tid)>& set) {
  // A new thread inherits its creator's settings, so one started by a thread not yet set carries
  // the old value. Say pass one sets 10 and 11, but 11 had already started 12: pass two sets 12,
  // and pass three finds nothing new and succeeds.
  std::set<int> handled;
  for (int pass = 0; pass < kInstallPasses; ++pass) {
    ORLIX_TRY(std::vector<int> tids, list_thread_ids(pid));
    bool found_new = false;
    for (const int tid : tids) {
      // Recorded before the call, so a thread that ended is not tried again in a later pass.
      if (!handled.insert(tid).second) continue;
      found_new = true;
      auto done = set(tid);
      if (!done && done.error().code != ESRCH) return done;
    }
    if (!found_new) return {};
  }
  // Success needs a pass without new threads, so at most three of the four passes may find some.
  return fail_os(EAGAIN, "process " + std::to_string(pid) + " kept starting threads");
}

}  // namespace

int current_process_id() { return static_cast<int>(::getpid()); }

// Linux allows 16 bytes including the terminating null and refuses a longer name outright, hence
// the cut to 15.
void set_current_thread_name(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

int current_thread_id() { return static_cast<int>(::gettid()); }

OsResult<CpuMask> read_thread_affinity(int tid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(tid, sizeof set, &set) != 0) {
    return fail_os(errno, "cannot read the processor mask of " + thread_text(tid));
  }
  CpuMask mask = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    // Failing is better than dropping the CPU: a caller that later restored the mask would
    // silently take that CPU away from the thread. CPUs 0 and 2 give 0b101.
    if (cpu >= 64) return fail_os(EOVERFLOW, "the processor mask of " + thread_text(tid) + " names CPU 64 or above");
    mask |= CpuMask{1} << cpu;
  }
  return mask;
}

OsResult<void> set_thread_affinity(int tid, CpuMask mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 64; ++cpu) {
    // A zero mask leaves the set empty, which the kernel refuses with EINVAL.
    if ((mask >> cpu) & 1) CPU_SET(cpu, &set);
  }
  if (::sched_setaffinity(tid, sizeof set, &set) != 0) {
    return fail_os(errno, "cannot set the processor mask of " + thread_text(tid));
  }
  return {};
}

OsResult<int> read_thread_nice(int tid) {
  // -1 is a valid nice value, so only errno tells a failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (nice == -1 && errno != 0) return fail_os(errno, "cannot read the nice value of " + thread_text(tid));
  return nice;
}

OsResult<void> set_thread_nice(int tid, int nice) {
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
    return fail_os(errno, "cannot set the nice value of " + thread_text(tid));
  }
  return {};
}

OsResult<CpuMask> read_process_affinity(int pid) {
  return read_agreed<CpuMask>(pid, read_thread_affinity, "processor mask");
}

OsResult<int> read_process_nice(int pid) { return read_agreed<int>(pid, read_thread_nice, "nice value"); }

OsResult<void> install_process_affinity(int pid, CpuMask mask) {
  return install_on_threads(pid, [mask](int tid) { return set_thread_affinity(tid, mask); });
}

OsResult<void> narrow_widened_threads(int pid, CpuMask allowed) {
  ORLIX_TRY(std::vector<int> tids, list_thread_ids(pid));
  for (const int tid : tids) {
    auto mask = read_thread_affinity(tid);
    if (!mask) {
      if (mask.error().code == ESRCH) continue;  // the thread ended meanwhile
      return std::unexpected(std::move(mask).error());
    }
    // Skips threads wholly outside or wholly inside. With allowed 0b010, masks 0b100 and 0b010 are
    // left alone, while 0b110 becomes 0b010. The mask set below is therefore never empty.
    if ((*mask & allowed) == 0 || (*mask & ~allowed) == 0) continue;
    auto done = set_thread_affinity(tid, *mask & allowed);
    if (!done && done.error().code != ESRCH) return done;
  }
  return {};
}

OsResult<void> install_process_nice(int pid, int nice) {
  return install_on_threads(pid, [nice](int tid) -> OsResult<void> {
    ORLIX_TRY(int current, read_thread_nice(tid));
    // A larger nice value means lower priority. With nice 5, a thread at 7 stays at 7 and one at 0
    // goes to 5. Lowering the 7 would raise its priority, which can need privilege.
    if (current >= nice) return {};
    return set_thread_nice(tid, nice);
  });
}

}  // namespace orlix::platform
