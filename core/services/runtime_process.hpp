#pragma once
// RuntimeProcess: one running worker of the services bundle, held by one
// owner at a time: the bundle's Node.js running worker/desktop-worker.cjs
// inside a job of its own (platform::HostedWorker), its standard input a
// pipe we write control frames to, its standard output read by a reader
// thread into a FrameQueue of 8 items, its standard error the null device.
//
//   - spawn resolves the root (realpath); a root that is not UTF-8, or a
//     program or script path that reaches PATH_MAX, is refused with its
//     sentence. The worker's environment is exactly the map given plus
//     ORLIX_DESKTOP_RUNTIME_ROOT (the resolved root); no PATH.
//   - write_control_frame writes one whole line by the deadline given: a
//     worker that does not read (a full pipe) or has closed its input gets
//     kPipeFailed, never a wait without end.
//   - stop_runtime: once in a life. Writes the stop frame (counted against
//     the stop's limit), then watches the queue in 10 ms slices until the
//     worker has ended and either confirmed drainage or ended its output;
//     then ends whatever it left in the job. A worker that has ended while
//     something it started keeps its output open is not waited for: the
//     job is ended at once and its output then ends. True only when the
//     frame was written and the worker said it drained. At the limit:
//     kill_runtime, false.
//   - kill_runtime ends the job and the worker and waits until the worker
//     has ended.
//   - Destroying it (the release) stops it gracefully unless stopped (up to
//     the stop limit), ends the job (everything the worker started is
//     killed), and joins the reader thread.
// Failure texts: the sentences below and those of control_frame.hpp and
// reply_wait.hpp; never a system text.
// Thread: one owner at a time; runtime_running() from any thread.
//
// Usage:
//   ORLIX_TRY(RuntimeProcess worker, RuntimeProcess::spawn(root, std::move(env), options));
//   ORLIX_TRY_VOID(worker.write_control_frame(bootstrap_frame(), std::chrono::seconds(95)));
//   ORLIX_TRY(Json reply, worker.wait_reply_cancellable(std::chrono::seconds(95), generation, seen));
//   bool drained = worker.stop_runtime();

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/services/control_frame.hpp"
#include "core/services/worker_environment.hpp"
#include "platform/files.hpp"
#include "platform/pipe_reader.hpp"

namespace orlix::services {

inline constexpr std::string_view kResourcesNotLocated = "Desktop resources cannot be located.";
inline constexpr std::string_view kRootNotUnicode = "Desktop resource path is not valid Unicode.";
inline constexpr std::string_view kShorterFolder =
    "Install Orlix Desktop in a shorter folder on a local drive to use local services.";
inline constexpr std::string_view kWorkerNotStarted = "Desktop worker could not start.";
inline constexpr std::string_view kJobNotCreated = "A desktop process group could not be created.";
inline constexpr std::string_view kJobNotConfigured = "Desktop process cleanup could not be configured.";
inline constexpr std::string_view kJobNotJoined = "The desktop runtime could not join its process group.";

inline constexpr std::chrono::milliseconds kStopLimit{45'000};
inline constexpr std::chrono::milliseconds kStopSlice{10};
inline constexpr std::size_t kReaderBufferBytes = 8192;

using ReaderStarter = std::function<platform::OsResult<std::unique_ptr<platform::PipeReader>>(
    platform::UniqueFd, platform::PipeReaderOptions)>;

struct RuntimeOptions {
  std::string job_host_program = {};  // orlix_job_host, absolute
  std::string target = {};            // the bundle's target: which Node.js path
  std::chrono::milliseconds stop_limit = kStopLimit;
  platform::Files* files = nullptr;  // nullptr: the real file system
  ReaderStarter start_reader = nullptr;  // nullptr: PipeReader::start
};

class RuntimeProcess {
 public:
  static base::Result<RuntimeProcess> spawn(const std::string& root, EnvironmentMap environment,
                                            const RuntimeOptions& options);

  RuntimeProcess(RuntimeProcess&&) noexcept;
  RuntimeProcess& operator=(RuntimeProcess&&) noexcept;
  ~RuntimeProcess();

  base::Result<void> write_control_frame(const Json& frame, std::chrono::milliseconds limit);
  base::Result<Json> wait_reply(std::chrono::milliseconds limit);
  base::Result<Json> wait_reply_cancellable(std::chrono::milliseconds limit, const std::atomic<std::uint64_t>& word,
                                            std::uint64_t expected);
  bool stop_runtime();
  void kill_runtime();
  bool runtime_running() const;

  bool stopped() const;
  int worker_id() const;

 private:
  struct State;
  explicit RuntimeProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orlix::services
