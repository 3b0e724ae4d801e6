/*
 * Holds a JSON-RPC conversation with a child process, one line per message. Each public request
 * goes through exchange(), which does the handshake if it is due, takes an id, writes the request
 * and leaves read_reply() to find the answer; the caller then turns the reply into its own result
 * type. The process, reader, error drain, handshake flag and next id are shared by all calls, so
 * two exchanges must not overlap. Until start() succeeds there is no reader and requests end
 * without an answer.
 */
#include "core/mcp/bridge_client.hpp"

#include "core/base/utf8.hpp"
#include "core/base/white_space.hpp"

namespace orlix::mcp {

// The clock and the interrupt event are held by pointer and not owned, so both must outlive the
// client.
BridgeClient::BridgeClient(ClientOptions options, base::Clock& clock, const platform::WakeEvent* interrupt)
    : options_(std::move(options)), clock_(&clock), interrupt_(interrupt), process_(clock) {}

platform::OsResult<void> BridgeClient::start(const supervisor::LaunchPlan& plan, std::function<void()> on_end) {
  // The old streams go first: a drain must not outlive its process.
  stop();
  // If the start fails, stop() has already cleared the streams and the handshake flag, while
  // next_id_ keeps its old value.
  ORLIX_TRY(supervisor::BridgeOutputs outputs, process_.start(plan, std::move(on_end)));
  reader_ = std::make_unique<LineReader>(std::make_unique<PipeSource>(std::move(outputs.out), interrupt_),
                                         options_.max_line_bytes);
  // Without a drain the error stream is simply absent: a probe then has no
  // account of the bridge's own, and nothing else changes.
  auto drain = supervisor::StderrDrain::start(std::move(outputs.err));
  if (drain) stderr_ = std::move(*drain);
  initialized_ = false;
  // Id 1 belongs to the handshake, so requests begin at 2.
  next_id_ = 2;
  return {};
}

void BridgeClient::stop() {
  process_.stop();
  reader_.reset();
  stderr_.reset();
  initialized_ = false;
}

// The comparison comes before the subtraction because the values are unsigned: with a deadline of
// 1000 and now at 1050 the difference would wrap to a huge wait instead of 0. At 700 the result is
// 300 ms.
std::chrono::milliseconds BridgeClient::time_left(Deadline deadline) const {
  const std::uint64_t now = clock_->awake_ms();
  return std::chrono::milliseconds(now >= deadline.at_ms ? 0 : static_cast<std::int64_t>(deadline.at_ms - now));
}

// The time left is passed as a callback, so a long write can ask for it again as it goes on. A
// timeout, an interrupt and a broken pipe all come back as false.
bool BridgeClient::write_line(const Json& message, Deadline deadline) {
  return process_
      .write(message_line(message),
             {.time_left = [this, deadline] { return time_left(deadline); }, .wake = interrupt_})
      .has_value();
}

// Passes over lines that are no reply or carry another id, such as noise or a late answer to an
// earlier exchange. The deadline is fixed, so skipped lines do not lengthen the wait. output_ended
// is only ever set to true here; the caller must start it at false.
std::optional<Json> BridgeClient::read_reply(std::int64_t id, Deadline deadline, bool& output_ended) {
  const TimeLeft left = [this, deadline] { return time_left(deadline); };
  for (;;) {
    LineRead next = reader_->next_line(left);
    if (next.status == LineStatus::end) output_ended = true;
    if (next.status != LineStatus::line) return std::nullopt;
    if (!base::utf8::is_valid(next.line)) return std::nullopt;
    std::optional<Json> reply = parse_reply(base::trim_white_space(next.line));
    if (reply && matches_id(*reply, id)) return reply;
  }
}

bool BridgeClient::handshake(Deadline deadline, bool& output_ended) {
  if (initialized_) return true;
  // Both lines go out before any read: a bridge may answer only once it has
  // seen the notification.
  if (!write_line(initialize_request(options_.program_version), deadline)) return false;
  if (!write_line(initialized_notification(), deadline)) return false;
  if (!reader_) return false;
  // The reply's content is not examined: a result and an error both do.
  if (!read_reply(kHandshakeId, deadline, output_ended)) return false;
  initialized_ = true;
  return true;
}

bool BridgeClient::ensure_initialized() {
  bool output_ended = false;
  if (!process_.is_running()) return false;
  return handshake({clock_->awake_ms() + static_cast<std::uint64_t>(options_.limits.exchange.count())},
                   output_ended);
}

std::optional<Json> BridgeClient::exchange(const std::function<Json(std::int64_t)>& build,
                                           std::chrono::milliseconds limit, bool& output_ended) {
  if (!process_.is_running()) return std::nullopt;
  const Deadline deadline{clock_->awake_ms() + static_cast<std::uint64_t>(limit.count())};
  if (!handshake(deadline, output_ended)) return std::nullopt;
  // The id is taken after the handshake, so a failed handshake uses up none.
  const auto id = static_cast<std::int64_t>(next_id_++);
  if (!write_line(build(id), deadline)) return std::nullopt;
  if (!reader_) return std::nullopt;
  return read_reply(id, deadline, output_ended);
}

// Without a wait this takes what has arrived so far; waiting is for a process that is ending and
// may still be writing its reason.
std::string BridgeClient::read_bridge_stderr(bool wait_for_end) {
  if (!stderr_) return {};
  const auto wait = wait_for_end ? options_.limits.stderr_end_wait : std::chrono::milliseconds(0);
  return base::utf8::to_valid_lossy(stderr_->take(wait));
}

supervisor::BridgeState BridgeClient::probe_model() {
  bool output_ended = false;
  std::optional<Json> reply = exchange(&model_info_request, options_.limits.exchange, output_ended);
  if (!reply) {
    // is_running releases a child that has exited; its reason may still be
    // on its way through the error pipe.
    const bool gone = output_ended || !process_.is_running();
    // One that runs on has not stopped: it did not answer.
    if (!gone) return supervisor::BridgeState::failed(std::string(supervisor::kNotAnswering));
    return supervisor::classify_bridge_exit(read_bridge_stderr(true));
  }
  auto info = model_info_of(*reply);
  if (!info) return supervisor::BridgeState::failed(read_error_text(info.error()));
  return supervisor::BridgeState::connected(std::move(info->file), std::move(info->staad_version));
}

// Sends the same request as list_tools() and differs only in what it extracts from the reply. Why
// no answer came does not matter here, so output_ended goes unread.
std::optional<std::vector<CensusTool>> BridgeClient::read_census() {
  bool output_ended = false;
  std::optional<Json> reply = exchange(&tools_list_request, options_.limits.exchange, output_ended);
  if (!reply) return std::nullopt;
  auto census = census_tools_of(*reply);
  if (!census) return std::nullopt;
  return std::move(*census);
}

std::optional<std::vector<BridgeTool>> BridgeClient::list_tools() {
  bool output_ended = false;
  std::optional<Json> reply = exchange(&tools_list_request, options_.limits.exchange, output_ended);
  if (!reply) return std::nullopt;
  auto tools = bridge_tools_of(*reply);
  if (!tools) return std::nullopt;
  return std::move(*tools);
}

std::optional<CallOutcome> BridgeClient::call_tool(std::string_view tool, const Json* arguments) {
  bool output_ended = false;
  // Capturing by reference is enough because exchange() calls the builder before it returns.
  std::optional<Json> reply = exchange([&](std::int64_t id) { return tools_call_request(id, tool, arguments); },
                                       options_.limits.call, output_ended);
  if (!reply) return std::nullopt;
  auto outcome = call_result_of(*reply);
  if (!outcome) return CallOutcome{.text = read_error_text(outcome.error()), .ok = false};
  return std::move(*outcome);
}

}  // namespace orlix::mcp
