#pragma once
// Everything the viewer process reaches outside itself, as one record, so
// that its start can run in a test against fakes: the file system, the
// environment, its user and pid, the folder of its slots, the job and the
// process system over it, the way the job is ended, the clock, the
// standard input, the profile folders, the loopback responder, the backend,
// and the supervision threads.
//
// real_viewer_parts() is the program's: setenv, a process-group job that ends with
// 126 when it is closed, /proc, CLOCK_MONOTONIC, descriptor 0, the real
// threads, pidfd watches. The profile folders and the backend are given by the caller
// (the launcher's profile rules, the GTK backend).
// Thread: the viewer's main thread.
//
// Usage:
//   ViewerParts parts = real_viewer_parts({.profiles = profiles, .make_backend = make_gtk_viewer_backend});
//   auto ran = run_isolated_tool_viewer(std::move(context), std::move(rows), parts);

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/tool_viewer/tool_dialogs.hpp"
#include "app/tool_viewer/tool_download_broker.hpp"
#include "core/base/error.hpp"
#include "core/tool/awake_clock.hpp"
#include "core/tool/deny_all_responder.hpp"
#include "core/tool/heartbeat.hpp"
#include "core/tool/page_hold.hpp"
#include "core/tool/process_system.hpp"
#include "core/tool/tool_exit.hpp"
#include "core/tool/tool_protocol.hpp"
#include "core/tool/watchdog.hpp"
#include "framework/app/app.hpp"
#include "framework/backend/backend.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/job.hpp"

namespace orlix::app {

// What the viewer's backend must serve and how its web view reaches the
// network: the private scheme (answered by `serve` with the requesting web
// view's label, the method and the address; each answer waits in
// `page_hold` until the viewer releases it), the proxy every request that
// escapes the page goes to, the profile folder for the engine's data, and
// the page's origin.
struct ToolBackendSetup {
  std::string scheme;
  std::function<tool::ToolProtocolResponse(std::string_view webview_label, std::string_view method,
                                           std::string_view uri)>
      serve;
  // None: every answer goes out at once.
  std::shared_ptr<tool::ToolPageHold> page_hold{};
  std::string proxy;
  std::string profile_folder;
  std::string origin;
  // A process of the engine failed (it crashed or was killed); the viewer
  // ends with 127. Any thread.
  std::function<void()> on_engine_failed;
  // Every download the page starts goes to it (UI thread); none: every
  // download is cancelled.
  std::shared_ptr<ToolDownloadBroker> downloads{};
};
using ProcessEndWatcher =
    std::function<base::Result<std::shared_ptr<void>>(const platform::ProcessIdentity& process,
                                                      std::function<void()> on_end)>;
using ToolBackendFactory = std::function<base::Result<std::shared_ptr<fw::Backend>>(const ToolBackendSetup&)>;

// The profile folder of an instance: made new (a viewer started by hand),
// or the launcher's checked; removed with everything in it at the end.
struct ViewerProfileFolders {
  std::function<base::Result<std::string>(std::string_view instance_id)> create;
  std::function<base::Result<std::string>(std::string_view instance_id)> verify;
  std::function<void(const std::string& profile_folder)> remove;
};

// The viewer's threads. Each answers false when the viewer is ending (it
// asked for the end itself, or the thread could not start).
struct ViewerSupervision {
  std::function<bool(tool::JobWatcherContext)> start_job_watcher;
  std::function<bool(tool::WatchdogContext)> spawn_watchdog;
  std::function<std::optional<tool::ToolSender<tool::StartSignal>>(tool::HeartbeatHooks,
                                                                   std::shared_ptr<const tool::HeartbeatRecord>)>
      spawn_heartbeat;
  // Runs a check of the viewer's isolation off the UI thread, after the
  // ones posted before it (its re-looks wait where it runs); false when it
  // cannot.
  std::function<bool(std::move_only_function<void()>)> post_check;
};

struct ViewerParts {
  platform::Files* files = nullptr;
  platform::EnvironmentLookup env{};
  // Sets a variable of this process's environment, which the libraries the
  // backend starts (and the engine's processes) read.
  std::function<base::Result<void>(std::string_view name, std::string_view value)> set_environment;
  std::uint32_t uid = 0;
  int pid = 0;
  std::function<base::Result<std::string>()> slot_folder;
  std::function<base::Result<tool::TopologyFacts>()> topology_facts;
  std::function<base::Result<std::unique_ptr<platform::Job>>()> make_job;
  std::function<std::unique_ptr<tool::ToolProcessSystem>(platform::Job&)> make_system;
  std::function<std::unique_ptr<tool::ToolTerminator>(platform::Job&)> make_terminator;
  tool::AwakeClock* clock = nullptr;
  int input_fd = 0;
  ViewerProfileFolders profiles;
  std::function<base::Result<tool::DenyAllListener>()> start_responder;
  ToolBackendFactory make_backend;
  ViewerSupervision supervision;
  // Engine program names -> web-view process kinds, for the census.
  tool::WebViewProcessKinds process_kinds;
  // Watches a process of the job until it ends; `on_end` (any thread) then.
  // Dropping the answer stops the watch.
  ProcessEndWatcher watch_process_end;
  // The Save dialog and error box of tool output saves.
  std::shared_ptr<ToolDialogs> tool_dialogs;
};

struct RealViewerInputs {
  ViewerProfileFolders profiles;
  ToolBackendFactory make_backend;
  // The folder of the per-user slot locks.
  std::function<base::Result<std::string>()> slot_folder;
  std::shared_ptr<ToolDialogs> tool_dialogs{};
};

ViewerParts real_viewer_parts(RealViewerInputs inputs);

// WebKitGTK's helper programs and what each is to the census.
tool::WebViewProcessKinds webkit_process_kinds();

}  // namespace orlix::app
