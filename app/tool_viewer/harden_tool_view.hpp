#pragma once
// harden_tool_view: proves, once the engine has asked for the tool page and
// before the page is answered, that the web engine's processes are the
// viewer's own and keep its processor layout, and arms the watches that end
// the viewer when that stops being true. The web view's switches (no bridge, no
// developer extras, no context menu, dismissed script dialogs, denied
// permissions, no WebRTC, service workers or WebTransport, the request
// filter, the proxy) are the backend's and exist before the window does.
//
// Steps, in order; the first failure is the answer, with its sentence:
//   1. the engine is WebKitGTK 2.42 or later (kEngineTooOld);
//   2. the browser process: the job's one WebKitNetworkProcess (its own
//      sentence);
//   3. seal_browser_scheduling (kAffinityTopologyUnavailable);
//   4. bind_browser_process (kBrokerSchedulingUnavailable);
//   5. the browser process found again, the same pid and start time
//      (kBrowserIdentityChanged);
//   6. verify_browser_binding, the seal in force and the viewer's own
//      threads in their layout (kBrokerSealUnavailable);
//   7. check_browser_membership (its own sentence);
//   8. the watches: the bound browser process's end ends the job with 127
//      (WebKit reports no network-process death), and every new member of
//      the job re-runs check_browser_membership through `post_check`, a
//      failure ending the job with 126 (`membership_notice` is raised by the
//      job watcher, which runs before the application exists);
//   9. establish_renderer_census (kRendererPolicyUnavailable).
// Nothing done by an earlier step is undone: a failure fails the start.
// Thread: not the UI thread. A check that meets a passing breach waits for
// its next look on the calling thread (see topology.hpp), so it runs on the
// viewer's check queue, and so do the membership checks it arms.
//
// Usage:
//   checks->post([&, engine] {
//     auto hardened = harden_tool_view(engine, {.topology = ..., .post_check = ...});
//     app.run_on_ui([hardened] { ... });
//   });

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/base/error.hpp"
#include "core/tool/browser_binding.hpp"
#include "core/tool/browser_scheduling.hpp"
#include "core/tool/renderer_census.hpp"
#include "core/tool/tool_exit.hpp"
#include "core/tool/topology.hpp"
#include "framework/backend/backend.hpp"

namespace orlix::app {

inline constexpr fw::EngineVersion kOldestToolEngine{.major = 2, .minor = 42};

inline constexpr std::string_view kEngineTooOld =
    "This installed WebKitGTK runtime is too old for isolated tools.";
inline constexpr std::string_view kAffinityTopologyUnavailable =
    "This installed browser cannot establish the isolated tool's supported processor-affinity topology.";
inline constexpr std::string_view kBrokerSchedulingUnavailable =
    "This installed browser cannot establish the isolated tool's supported broker scheduling.";
inline constexpr std::string_view kBrowserIdentityChanged =
    "The isolated browser process identity changed during hardening.";
inline constexpr std::string_view kBrokerSealUnavailable =
    "The isolated browser broker scheduling seal is unavailable.";
inline constexpr std::string_view kRendererPolicyUnavailable =
    "This browser cannot establish a verified renderer scheduling policy before tool navigation.";

// A notice raised on one thread before its receiver exists: nothing happens
// until it is armed, then every raise calls the armed function. Any thread.
class LateNotice {
 public:
  void arm(std::function<void()> receiver);
  void raise() const;

 private:
  mutable std::mutex mutex_;
  std::function<void()> receiver_;
};

struct ToolHardening {
  tool::ToolTopology& topology;
  tool::BrowserScheduling& scheduling;
  tool::BrowserBinding& binding;
  tool::RendererCensus& census;
  tool::WebViewProcessKinds kinds;
  tool::ToolTerminator& end;
  // Starts watching the process; `on_end` (any thread) once it ended.
  std::function<base::Result<void>(const platform::ProcessIdentity& process, std::function<void()> on_end)>
      watch_browser_end;
  LateNotice& membership_notice;
  // Runs a check off the UI thread, after the ones posted before it.
  std::function<bool(std::move_only_function<void()>)> post_check;
};

base::Result<void> harden_tool_view(std::optional<fw::EngineVersion> engine, const ToolHardening& parts);

}  // namespace orlix::app
