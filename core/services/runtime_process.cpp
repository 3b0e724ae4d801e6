/*
 * Starts a worker in its job and ties together the pipe to its input, the reader thread on its
 * output and the queue between that thread and the owner. Output bytes pass through consume, which
 * cuts them into items and queues them; the owner's waits and stop take them off. All of it sits
 * in one heap-allocated State, because the reader's sink keeps a raw pointer to it that must stay
 * valid when a RuntimeProcess is moved. Both stop and kill set `stopped`, so a later stop, the
 * destructor's included, returns false at once.
 */
#include "core/services/runtime_process.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/services/frame_queue.hpp"
#include "core/services/reply_wait.hpp"
#include "core/services/runtime_target.hpp"
#include "platform/job_host.hpp"
#include "platform/path_limits.hpp"
#include "platform/unique_fd.hpp"
#include "platform/worker_pipe.hpp"

namespace orlix::services {

using Clock = std::chrono::steady_clock;

struct RuntimeProcess::State {
  platform::HostedWorker worker;
  platform::UniqueFd input;
  FrameQueue queue;
  FrameLineReader lines;  // used by the reader thread only
  std::unique_ptr<platform::PipeReader> reader;
  std::chrono::milliseconds stop_limit;
  bool stopped = false;

  State(platform::HostedWorker w, std::chrono::milliseconds limit) : worker(std::move(w)), stop_limit(limit) {}

  // The order matters. stop still needs the input for its frame and the queue for the drain reply.
  // The receiver is closed before reader->stop because a sink blocked in put on a full queue
  // returns only then, and the join would wait for it.
  ~State() {
    stop();
    input.reset();
    worker.release();
    queue.close_receiver();
    if (reader) reader->stop();
  }

  // The reader thread's sink: whole lines become items; the last item
  // (the end, or a failure) closes the sending end.
  bool consume(const platform::PipeRead& read) {
    std::vector<FrameItem> items;
    switch (read.kind) {
      case platform::PipeRead::Kind::bytes: lines.feed(read.bytes, items); break;
      case platform::PipeRead::Kind::end: lines.finish(items); break;
      case platform::PipeRead::Kind::error: lines.fail(items); break;
    }
    // put blocks while the queue is full, which holds back the reader thread until the owner takes
    // an item; false means the receiver is closed.
    for (FrameItem& item : items) {
      if (!queue.put(std::move(item))) return false;
    }
    if (lines.done()) {
      queue.close_sender();
      return false;
    }
    return true;
  }

  base::Result<void> write_line(const Json& frame, Clock::time_point deadline) {
    ORLIX_TRY(const std::string line, encode_control_frame(frame));
    if (!input) return base::fail(std::string(kPipeFailed));
    if (!platform::write_until(input.get(), line, deadline)) return base::fail(std::string(kPipeFailed));
    return {};
  }

  void kill() {
    stopped = true;
    (void)worker.terminate_job();
    (void)worker.kill_worker();
    (void)worker.wait_worker();
  }

  bool stop() {
    if (stopped) return false;
    stopped = true;
    // One deadline covers the write and the loop: with 45 s and a write that takes 5 s, 40 s are
    // left to watch. A failed write does not cut the stop short, but its result will be false.
    const Clock::time_point deadline = Clock::now() + stop_limit;
    const bool written = write_line(stop_frame(), deadline).has_value();
    bool drained = false;
    bool output_ended = false;
    bool job_ended = false;
    while (Clock::now() < deadline) {
      // Taking goes on while the worker runs, so that a full queue does not block the reader and
      // the drain reply behind older frames is reached. Other frames are dropped.
      FrameQueue::Taken taken = queue.take(kStopSlice);
      if (taken.status == FrameQueue::Take::closed) {
        output_ended = true;
      } else if (taken.status == FrameQueue::Take::item) {
        const FrameItem& item = *taken.item;
        if (item.kind != FrameItem::Kind::frame) {
          output_ended = true;
        } else if (is_drain_reply(item.frame)) {
          // is_drain_reply has found the member present and boolean, which the const operator[]
          // and get rely on. A later false does not undo an earlier true.
          drained = drained || item.frame["drained"].get<bool>();
        }
      }
      // Drainage alone does not end the stop; the worker must have ended too. If it ends first,
      // further rounds take what is still queued, one item each.
      if (worker.worker_running()) continue;
      if (drained || output_ended) {
        (void)worker.terminate_job();
        return written && drained;
      }
      // The worker has ended but something it started still holds its
      // output open: that is ended now, as it would be at the end, so its
      // last lines arrive and the output ends instead of the limit passing.
      if (!job_ended) {
        (void)worker.terminate_job();
        job_ended = true;
      }
    }
    kill();
    return false;
  }

  // The type checks come before get<bool>, which throws on other types. A reply with `drained`
  // false also matches; it just confirms nothing.
  static bool is_drain_reply(const Json& frame) {
    const auto id = frame.find("id");
    const auto ok = frame.find("ok");
    const auto drained = frame.find("drained");
    return id != frame.end() && *id == "shutdown" && ok != frame.end() && ok->is_boolean() && ok->get<bool>() &&
           drained != frame.end() && drained->is_boolean();
  }
};

namespace {

using base::fail;

std::string_view job_failure_text(platform::JobHostFailure failure) {
  switch (failure) {
    case platform::JobHostFailure::host_not_started: return kJobNotCreated;
    case platform::JobHostFailure::not_subreaper: return kJobNotConfigured;
    case platform::JobHostFailure::no_pidfd: return kJobNotJoined;
    case platform::JobHostFailure::worker_not_started: return kWorkerNotStarted;
  }
  return kJobNotCreated;
}

}  // namespace

base::Result<RuntimeProcess> RuntimeProcess::spawn(const std::string& root, EnvironmentMap environment,
                                                   const RuntimeOptions& options) {
  platform::Files& files = options.files != nullptr ? *options.files : platform::system_files();
  auto resolved = files.realpath(root);
  if (!resolved) return fail(kResourcesNotLocated);
  if (!base::utf8::is_valid(*resolved)) return fail(kRootNotUnicode);
  const std::string program = *resolved + "/" + runtime_node_path(options.target);
  const std::string script = *resolved + "/" + std::string(kWorkerScriptPath);
  // A length equal to the limit is refused because the terminating null needs a byte: with a limit
  // of 4096, the longest path accepted is 4095.
  if (std::max(program.size(), script.size()) >= platform::kMaxPathBytes) return fail(kShorterFolder);
  // Assigning, not just inserting, makes the resolved root win over a value the caller's map
  // already has.
  environment.insert_or_assign(std::string(kRuntimeRootVariable), *resolved);

  auto worker = platform::HostedWorker::start({.host_program = options.job_host_program,
                                               .program = program,
                                               .arguments = {script},
                                               .environment = std::move(environment)});
  if (!worker) return fail(job_failure_text(worker.error().failure));

  auto state = std::make_unique<State>(std::move(*worker), options.stop_limit);
  state->input = state->worker.take_stdin();
  if (!platform::set_non_blocking(state->input.get())) return fail(kWorkerNotStarted);
  const ReaderStarter start_reader = options.start_reader ? options.start_reader : ReaderStarter(platform::PipeReader::start);
  auto reader = start_reader(state->worker.take_stdout(),
                             {.name = "worker-reader",
                              .buffer_bytes = kReaderBufferBytes,
                              .sink = [raw = state.get()](const platform::PipeRead& read) { return raw->consume(read); }});
  if (!reader) {
    // Nothing reads its output: it may not run. The release kills the job.
    state->kill();
    // kill has set `stopped`, so the State destroyed by this return sends no stop frame and does
    // not wait for a reply no thread would read.
    return fail(kWorkerNotStarted);
  }
  state->reader = std::move(*reader);
  return RuntimeProcess(std::move(state));
}

RuntimeProcess::RuntimeProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
RuntimeProcess::RuntimeProcess(RuntimeProcess&&) noexcept = default;
// Assigning over a live process destroys its State first, which can take as long as the stop
// limit. The moved-from object has no State, so its other methods must not be called.
RuntimeProcess& RuntimeProcess::operator=(RuntimeProcess&&) noexcept = default;
RuntimeProcess::~RuntimeProcess() = default;

base::Result<void> RuntimeProcess::write_control_frame(const Json& frame, std::chrono::milliseconds limit) {
  // The limit becomes a fixed point in time here, so it bounds the whole line and not each partial
  // write.
  return state_->write_line(frame, Clock::now() + limit);
}

base::Result<Json> RuntimeProcess::wait_reply(std::chrono::milliseconds limit) {
  return services::wait_reply(state_->queue, limit);
}

base::Result<Json> RuntimeProcess::wait_reply_cancellable(std::chrono::milliseconds limit,
                                                          const std::atomic<std::uint64_t>& word,
                                                          std::uint64_t expected) {
  return services::wait_reply_cancellable(state_->queue, limit, word, expected);
}

bool RuntimeProcess::stop_runtime() { return state_->stop(); }

void RuntimeProcess::kill_runtime() { state_->kill(); }

bool RuntimeProcess::runtime_running() const { return state_->worker.worker_running(); }

bool RuntimeProcess::stopped() const { return state_->stopped; }

int RuntimeProcess::worker_id() const { return state_->worker.worker_id(); }

}  // namespace orlix::services
