#include "core/tool/heartbeat.hpp"

#include "core/tool/tool_thread.hpp"

namespace orlix::tool {

void tool_heartbeat(HeartbeatContext context) {
  const HeartbeatRecord& record = *context.record;
  ToolTerminator& end = record.end;
  AwakeClock& clock = record.clock;

  auto pin = context.hooks.pin();
  if (!pin || !context.ready.send(*pin)) return abort_tool_viewer(end);

  // The start signal must come before the deadline published now.
  const std::uint64_t limit = record.published->load();
  const std::optional<std::uint64_t> before = clock.awake_ms();
  if (!before || *before >= limit) return abort_tool_viewer(end);
  const std::optional<StartSignal> started = context.start.receive_within(clock, limit - *before);
  const std::optional<std::uint64_t> after = clock.awake_ms();
  if (!started || !after || *after >= limit) return abort_tool_viewer(end);
  { ToolReceiver<StartSignal> dropped = std::move(context.start); }

  const std::optional<std::uint64_t> start_time = clock.awake_ms();
  if (!start_time || record.table->start_tool_leases(*start_time) != LeaseAnswer::started) {
    return fail_tool_probe(end);
  }
  for (;;) {
    const std::optional<std::uint64_t> now = clock.awake_ms();
    if (!now) return fail_tool_probe(end);
    const IssueResult issued = record.table->issue_tool_lease(*now, record.print->load());
    if (issued.answer == LeaseAnswer::refused) return fail_tool_probe(end);
    if (issued.answer == LeaseAnswer::issued) {
      const bool posted = context.hooks.post_to_ui(
          [record = context.record, ticket = *issued.ticket, target = context.hooks.target]() mutable {
            probe_tool_webview(std::move(record), ticket, std::move(target));
          });
      if (!posted) return fail_tool_probe(end);
    }
    clock.sleep_ms(kHeartbeatPeriodMs);
  }
}

std::optional<ToolSender<StartSignal>> spawn_tool_heartbeat(HeartbeatHooks hooks,
                                                            std::shared_ptr<const HeartbeatRecord> record) {
  auto [ready_sender, ready_receiver] = make_tool_channel<ThreadPin>();
  auto [start_sender, start_receiver] = make_tool_channel<StartSignal>();
  ToolTerminator& end = record->end;
  AwakeClock& clock = record->clock;
  const DeadlineCell published = record->published;
  HeartbeatContext context{std::move(record), std::move(ready_sender), std::move(start_receiver), std::move(hooks)};
  const bool started = start_tool_thread("tool-heartbeat", [context = std::move(context)]() mutable {
    tool_heartbeat(std::move(context));
  });
  if (!started) {
    abort_tool_viewer(end);
    return std::nullopt;
  }
  if (!wait_for_tool_thread_ready(std::move(ready_receiver), published, clock, end)) return std::nullopt;
  return std::move(start_sender);
}

void signal_tool_heartbeat_start(ToolSender<StartSignal> start, ToolTerminator& end) {
  if (!start.send(StartSignal{})) abort_tool_viewer(end);
}

void probe_tool_webview(std::shared_ptr<const HeartbeatRecord> record, LeaseTicket ticket,
                        std::shared_ptr<ToolProbeTarget> target) {
  const std::optional<std::uint64_t> now = record->clock.awake_ms();
  if (!now) return fail_tool_probe(record->end);
  const LeaseAnswer answer = record->table->dispatch_tool_lease(ticket, *now, record->print->load());
  if (answer == LeaseAnswer::refused) return fail_tool_probe(record->end);
  if (answer != LeaseAnswer::dispatched) return;
  ToolTerminator& end = record->end;
  const bool running = target->run_probe_script(
      kProbeScript, [record = std::move(record), ticket](int error_code, std::string result_json) {
        confirm_tool_probe(record, ticket, error_code, result_json);
      });
  if (!running) fail_tool_probe(end);
}

void confirm_tool_probe(const std::shared_ptr<const HeartbeatRecord>& record, LeaseTicket ticket, int error_code,
                        std::string_view result_json) {
  const std::optional<std::uint64_t> reply = record->clock.awake_ms();
  const LeaseAnswer answer =
      record->table->confirm_tool_lease(ticket, reply, record->print->load(), error_code, result_json);
  if (answer == LeaseAnswer::refused) return fail_tool_probe(record->end);
  if (answer == LeaseAnswer::confirmed && record->on_answer) record->on_answer();
}

}  // namespace orlix::tool
