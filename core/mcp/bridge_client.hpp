#pragma once
// BridgeClient: one conversation with the serve process: the process, a
// line reader over its output, the drain of its error stream, the next
// request id (2 after every start) and whether the handshake has been done.
//
// Every exchange (the handshake when it is due, then the request) has one
// deadline from its first write: limits.exchange (30 s) for the model
// probe, the census and the listing, limits.call (120 s) for a tool call.
// Reads wait only for the time left and end at the interrupt event as well;
// at either the exchange ends without answer. The first reply with the
// request's id ends it, usable or not:
//   probe_model   ModelInfo: Connected; any read error: Failed with its
//                 text; no answer from a process that has exited or
//                 ended its output: classify_bridge_exit of the error
//                 stream (waiting up to limits.stderr_end_wait for its
//                 end); no answer from one that still runs: Failed
//                 kNotAnswering.
//   read_census   a non-empty list; anything else: nothing.
//   list_tools    a non-empty list; anything else: nothing (did not answer).
//   call_tool     an outcome; a read error: {its text, ok false}; no
//                 answer: nothing (did not answer).
// A process that is not running is not written to. An id is used once even
// when its write fails. A failed handshake is redone, with id 1, by the next
// exchange. A line that is not UTF-8 or longer than max_line_bytes ends the
// exchange; the rest of an over-long line is dropped by the next read.
// Thread: every call under the bridge's client lock; the interrupt event
// may be set from any thread without it.
//
// Usage:
//   BridgeClient client({.program_version = "0.1.0"}, clock, &interrupt);
//   if (auto started = client.start(plan); !started) publish_failed(started.error());
//   BridgeState state = client.probe_model();

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.hpp"
#include "core/mcp/line_reader.hpp"
#include "core/mcp/messages.hpp"
#include "core/mcp/replies.hpp"
#include "core/supervisor/bridge_process.hpp"
#include "core/supervisor/bridge_state.hpp"
#include "core/supervisor/stderr_drain.hpp"

namespace orlix::mcp {

struct ExchangeLimits {
  std::chrono::milliseconds exchange = std::chrono::seconds(30);
  std::chrono::milliseconds call = std::chrono::seconds(120);
  std::chrono::milliseconds stderr_end_wait = std::chrono::milliseconds(500);
};

struct ClientOptions {
  std::string program_version;
  ExchangeLimits limits = {};
  std::size_t max_line_bytes = kMaxLineBytes;
};

class BridgeClient {
 public:
  BridgeClient(ClientOptions options, base::Clock& clock, const platform::WakeEvent* interrupt);
  BridgeClient(const BridgeClient&) = delete;
  BridgeClient& operator=(const BridgeClient&) = delete;

  // Stops any previous process, starts this one and begins a fresh
  // conversation. On failure nothing is held. `on_end` runs once if the
  // process ends of itself (BridgeProcess::start says on which terms).
  platform::OsResult<void> start(const supervisor::LaunchPlan& plan, std::function<void()> on_end = {});
  // Stops the process and drops its streams; the next id stays as it is.
  void stop();

  bool ensure_initialized();
  supervisor::BridgeState probe_model();
  std::optional<std::vector<CensusTool>> read_census();
  std::optional<std::vector<BridgeTool>> list_tools();
  std::optional<CallOutcome> call_tool(std::string_view tool, const Json* arguments);
  // What the bridge wrote on its error stream since the last read, decoded
  // as UTF-8 with U+FFFD for ill-formed bytes.
  std::string read_bridge_stderr(bool wait_for_end);

  std::uint64_t next_id() const { return next_id_; }
  bool initialized() const { return initialized_; }
  std::optional<int> pid() const { return process_.pid(); }

 private:
  struct Deadline {
    std::uint64_t at_ms;
  };
  bool handshake(Deadline deadline, bool& output_ended);
  bool write_line(const Json& message, Deadline deadline);
  std::optional<Json> read_reply(std::int64_t id, Deadline deadline, bool& output_ended);
  // Handshake if due, then the request; the first reply to it.
  std::optional<Json> exchange(const std::function<Json(std::int64_t)>& build, std::chrono::milliseconds limit,
                               bool& output_ended);
  std::chrono::milliseconds time_left(Deadline deadline) const;

  ClientOptions options_;
  base::Clock* clock_;
  const platform::WakeEvent* interrupt_;
  supervisor::BridgeProcess process_;
  std::unique_ptr<LineReader> reader_;
  std::unique_ptr<supervisor::StderrDrain> stderr_;
  std::uint64_t next_id_ = 0;
  bool initialized_ = false;
};

}  // namespace orlix::mcp
