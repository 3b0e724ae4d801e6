#pragma once
// The viewer's heartbeat and its probe of the page.
//
// The heartbeat thread ("tool-heartbeat") pins itself, reports ready, waits
// for the start signal (sent once the first navigation to the tool page was
// issued) until the published deadline, starts the leases and then, every
// 2 seconds, issues a lease and posts a probe to the UI thread. The probe
// dispatches its lease and runs the script "0" in the page; the script's
// completion confirms the lease with the reply time. Any refused lease
// step, unreadable clock or failed hand-off ends the viewer with 124
// (fail_tool_probe); a missing or late ready or start message with 126
// (abort_tool_viewer).
//
// What a real viewer injects: the pinning of the calling thread, the way
// to run a function on the UI thread, and the page's script runner (the
// web view). Tests inject a fake clock (its sleeps return at once), a
// recording ToolTerminator and plain functions; every body returns right
// after it asked for the end of the job.
// Thread: tool_heartbeat on its own thread; probe_tool_webview and
// confirm_tool_probe on the UI thread.
//
// Usage:
//   auto record = std::make_shared<const HeartbeatRecord>(HeartbeatRecord{published, table, print, end, clock});
//   auto start = spawn_tool_heartbeat({.pin = pin, .post_to_ui = post, .target = view}, record);
//   if (!start) return;                             // the viewer is ending
//   navigate(page);
//   signal_tool_heartbeat_start(std::move(*start), end);

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/tool/awake_clock.hpp"
#include "core/tool/lease_table.hpp"
#include "core/tool/tool_channel.hpp"
#include "core/tool/tool_exit.hpp"
#include "core/tool/topology.hpp"

namespace orlix::tool {

inline constexpr std::string_view kProbeScript = "0";

struct HeartbeatRecord {
  DeadlineCell published;
  std::shared_ptr<ToolLeaseTable> table;
  DeadlineCell print;
  ToolTerminator& end;
  AwakeClock& clock;
  // Told of every timely answer of the page (UI thread); absent: nobody.
  std::function<void()> on_answer{};
};

struct StartSignal {};

// Runs `script` in the page and later calls `done` on the UI thread with the
// completion's error code (0 for success) and the result as JSON text.
// False when the script could not be started.
using ProbeCompletion = std::move_only_function<void(int error_code, std::string result_json)>;
class ToolProbeTarget {
 public:
  virtual ~ToolProbeTarget() = default;
  virtual bool run_probe_script(std::string_view script, ProbeCompletion done) = 0;
};

// Hands a function to the UI thread; false when it cannot be posted.
using UiPoster = std::function<bool(std::move_only_function<void()>)>;
using ThreadPinner = std::function<base::Result<ThreadPin>()>;

// Waits once for a thread's ready report: at most min(deadline - now,
// 5,000 ms), and fails when the clock cannot be read or the deadline has
// passed before or after the wait. Every failure is abort_tool_viewer;
// answers whether the report came in time.
template <class T>
bool wait_for_tool_thread_ready(ToolReceiver<T> receiver, const DeadlineCell& deadline, AwakeClock& clock,
                                ToolTerminator& end);

struct HeartbeatHooks {
  ThreadPinner pin;
  UiPoster post_to_ui;
  std::shared_ptr<ToolProbeTarget> target;
};

struct HeartbeatContext {
  std::shared_ptr<const HeartbeatRecord> record;
  ToolSender<ThreadPin> ready;
  ToolReceiver<StartSignal> start;
  HeartbeatHooks hooks;
};

void tool_heartbeat(HeartbeatContext context);

// Starts the heartbeat thread and waits for its ready report. Nothing when
// the viewer is ending (the thread could not start or did not report).
std::optional<ToolSender<StartSignal>> spawn_tool_heartbeat(HeartbeatHooks hooks,
                                                            std::shared_ptr<const HeartbeatRecord> record);
void signal_tool_heartbeat_start(ToolSender<StartSignal> start, ToolTerminator& end);

void probe_tool_webview(std::shared_ptr<const HeartbeatRecord> record, LeaseTicket ticket,
                        std::shared_ptr<ToolProbeTarget> target);
void confirm_tool_probe(const std::shared_ptr<const HeartbeatRecord>& record, LeaseTicket ticket, int error_code,
                        std::string_view result_json);

template <class T>
bool wait_for_tool_thread_ready(ToolReceiver<T> receiver, const DeadlineCell& deadline, AwakeClock& clock,
                                ToolTerminator& end) {
  const std::optional<std::uint64_t> now = clock.awake_ms();
  const std::uint64_t limit = deadline->load();
  if (!now || *now >= limit) {
    abort_tool_viewer(end);
    return false;
  }
  const std::optional<T> report = receiver.receive_within(clock, std::min(limit - *now, kReadyWaitCapMs));
  const std::optional<std::uint64_t> after = clock.awake_ms();
  if (!report || !after || *after >= deadline->load()) {
    abort_tool_viewer(end);
    return false;
  }
  return true;
}

}  // namespace orlix::tool
