/*
 * Fills the record of hooks and values through which the viewer reaches the real system. Most
 * hooks are thin adapters that widen a concrete type or error to the one the record declares, and
 * nothing is started until a hook is called. The job comes first: the process system and the
 * terminator are both made over the job that make_job returns. The caller's inputs are moved in
 * unchanged.
 */
#include "app/tool_viewer/viewer_parts.hpp"

#include "core/tool/check_queue.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <utility>

#include "core/tool/renderer_census.hpp"
#include "platform/process_end_watch.hpp"
#include "platform/process_group_job.hpp"

namespace orlix::app {

tool::WebViewProcessKinds webkit_process_kinds() {
  // The network process is the one browser process; web processes render.
  // The sandbox's wrapper and bus proxy, and the GPU process, are helpers.
  return {{"WebKitNetworkProcess", tool::kBrowserKind},
          {"WebKitWebProcess", tool::kRendererKind},
          {"WebKitGPUProcess", 2},
          {"bwrap", 3},
          {"xdg-dbus-proxy", 4}};
}

ViewerParts real_viewer_parts(RealViewerInputs inputs) {
  ViewerParts parts;
  parts.files = &platform::system_files();
  parts.env = platform::process_environment();
  // The views are copied into strings because setenv needs terminated text; the last argument, 1,
  // replaces a value that is already set. Call it before other threads read the environment, since
  // setenv may not run beside getenv.
  parts.set_environment = [](std::string_view name, std::string_view value) -> base::Result<void> {
    if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0)
      return base::fail("The isolated tool's environment could not be set.");
    return {};
  };
  parts.uid = static_cast<std::uint32_t>(::getuid());
  parts.pid = static_cast<int>(::getpid());
  parts.slot_folder = std::move(inputs.slot_folder);
  // The pid is captured by value, so the hook holds no reference to the record, which leaves this
  // function.
  parts.topology_facts = [pid = parts.pid] { return tool::read_topology_facts(pid); };
  parts.make_job = []() -> base::Result<std::unique_ptr<platform::Job>> {
    // Closed, the job ends the viewer and its browser with 126, which the
    // launcher reports as a lost isolation.
    auto job = platform::ProcessGroupJob::for_own_group(static_cast<int>(tool::ToolExit::isolation_lost));
    // The error is copied into a new Result because the success type changes from the group job to
    // the general one.
    if (!job) return std::unexpected(base::Error(job.error()));
    return std::unique_ptr<platform::Job>(std::move(*job));
  };
  parts.make_system = [](platform::Job& job) { return tool::make_job_process_system(job); };
  parts.make_terminator = [](platform::Job& job) -> std::unique_ptr<tool::ToolTerminator> {
    return std::make_unique<tool::JobTerminator>(job);
  };
  parts.clock = &tool::system_awake_clock();
  parts.input_fd = STDIN_FILENO;
  parts.profiles = std::move(inputs.profiles);
  parts.start_responder = [] { return tool::start_deny_all_listener(); };
  parts.make_backend = std::move(inputs.make_backend);
  parts.tool_dialogs = std::move(inputs.tool_dialogs);
  parts.supervision = {
      .start_job_watcher =
          [](tool::JobWatcherContext context) { return tool::start_tool_job_watcher(std::move(context)); },
      .spawn_watchdog =
          [](tool::WatchdogContext context) { return tool::spawn_tool_watchdog(std::move(context)); },
      .spawn_heartbeat =
          [](tool::HeartbeatHooks hooks, std::shared_ptr<const tool::HeartbeatRecord> record) {
            return tool::spawn_tool_heartbeat(std::move(hooks), std::move(record));
          },
      .post_check =
          [checks = std::make_shared<tool::ToolCheckQueue>()](std::move_only_function<void()> check) {
            return checks->post(std::move(check));
          },
  };
  parts.process_kinds = webkit_process_kinds();
  parts.watch_process_end = [](const platform::ProcessIdentity& process,
                               std::function<void()> on_end) -> base::Result<std::shared_ptr<void>> {
    auto watch = platform::ProcessEndWatch::start(process, "tool-browser-end", std::move(on_end));
    if (!watch) return std::unexpected(base::Error(watch.error()));
    // The untyped pointer keeps the deleter of the watch's real type, so the holder can drop it
    // without knowing that type.
    return std::shared_ptr<void>(std::move(*watch));
  };
  return parts;
}

}  // namespace orlix::app
