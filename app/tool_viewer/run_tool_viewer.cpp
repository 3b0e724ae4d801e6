#include "app/tool_viewer/run_tool_viewer.hpp"

#include <atomic>
#include <optional>
#include <utility>

#include "app/tool_viewer/harden_tool_view.hpp"
#include "app/tool_viewer/tool_download_broker.hpp"
#include "app/tool_viewer/tool_window.hpp"
#include "app/tool_viewer/viewer_context.hpp"
#include "core/tool/browser_binding.hpp"
#include "core/tool/browser_scheduling.hpp"
#include "core/tool/lease_table.hpp"
#include "core/tool/page_clock.hpp"
#include "core/tool/profile_environment.hpp"
#include "core/tool/renderer_census.hpp"
#include "core/tool/tool_guards.hpp"
#include "core/tool/tool_slots.hpp"
#include "core/tool/topology.hpp"
#include "core/tool/viewer_start.hpp"

namespace orlix::app {
namespace {

// What the viewer holds once its job exists. The supervision threads keep
// references into it, so it is never freed while the viewer runs: every
// way out of a real viewer ends the process through the job first.
struct ViewerLife {
  explicit ViewerLife(std::unique_ptr<platform::Job> job) : job(std::move(job)) {}

  tool::ToolJobGuard job;
  std::unique_ptr<tool::ToolProcessSystem> system;
  std::unique_ptr<tool::ToolTopology> topology;
  std::unique_ptr<tool::BrowserScheduling> scheduling;
  std::unique_ptr<tool::BrowserBinding> binding;
  std::unique_ptr<tool::RendererCensus> census;
  // The time of the page's deadlines; it reads the census.
  std::unique_ptr<tool::PageClock> page_clock;
  std::unique_ptr<tool::ToolTerminator> end;
  tool::RecheckFlag recheck = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<const tool::HeartbeatRecord> heartbeat;
  std::optional<tool::DenyAllListener> responder;
  std::optional<std::string> profile_folder;
  std::shared_ptr<LateNotice> membership_notice = std::make_shared<LateNotice>();
  // Last, so it stops first: its end calls on `end`.
  std::shared_ptr<void> browser_watch;
};

// Undoes what exists, in order: the responder, the profile folder, the job
// (which ends a real viewer here). The slot is released by its guard after.
base::Result<void> tear_down(ViewerLife& life, ViewerProfileFolders& profiles, base::Error reason) {
  if (life.responder) life.responder->stop->store(true);
  if (life.profile_folder && profiles.remove) profiles.remove(*life.profile_folder);
  life.job.close_tool_job();
  return std::unexpected(std::move(reason));
}

// Points the folders the viewer's libraries write into (their caches,
// configuration, data, temporary files) at folders made in the profile, so
// that a run, or a viewer killed in the middle of one, leaves nothing
// outside the profile that the launcher removes. GLib, GTK, WebKit and Mesa
// read these when the backend starts them, after this; the viewer's threads
// that exist by now never read the environment.
base::Result<void> keep_files_in_profile(ViewerParts& parts, const std::string& profile) {
  ORLIX_ASSERT(parts.set_environment);
  const tool::ProfileEnvironment wanted = tool::profile_environment(profile);
  for (const std::string& folder : wanted.folders) {
    auto made = parts.files->mkdir_at(platform::kCurrentFolder, profile + "/" + folder, 0700);
    if (!made) return std::unexpected(base::Error(made.error()));
  }
  for (const auto& [name, value] : wanted.variables) ORLIX_TRY_VOID(parts.set_environment(name, value));
  return {};
}

tool::ToolProtocolResponse serve_page(const tool::ToolProtocolState& state, std::string_view label,
                                      std::string_view method, std::string_view uri) {
  return tool::serve_tool_protocol(state, label, method, uri);
}

// UI thread. Only the pin runs here; the checks, which may wait for a
// passing breach to end, run on the check queue, and their answer comes
// back to `done` on the UI thread.
void harden_viewer_window(fw::AppHandle& app, ViewerLife& life, ViewerParts& parts,
                          ToolWindowSetup::HardenDone done) {
  auto ending = [&life, &done] {
    tool::abort_tool_viewer(*life.end);
    done(base::fail(std::string(kViewerEnding)));
  };
  // The engine's processes are running by now: the UI thread takes the
  // control CPU from here on.
  if (!life.topology->pin_tool_thread("ui", tool::ThreadChecks::by_caller)) return ending();
  const auto backend = app.backend_ref().lock();
  const std::optional<fw::EngineVersion> engine = backend ? backend->engine_version() : std::nullopt;
  auto answer = std::make_shared<ToolWindowSetup::HardenDone>(std::move(done));
  const bool posted = parts.supervision.post_check([app, &life, &parts, engine, answer]() mutable {
    base::Result<void> hardened;
    if (!life.topology->check_viewer_threads()) {
      tool::abort_tool_viewer(*life.end);
      hardened = base::fail(std::string(kViewerEnding));
    } else {
      hardened = harden_tool_view(
          engine, {.topology = *life.topology,
                   .scheduling = *life.scheduling,
                   .binding = *life.binding,
                   .census = *life.census,
                   .kinds = parts.process_kinds,
                   .end = *life.end,
                   .watch_browser_end = [&life, &parts](const platform::ProcessIdentity& process,
                                                        std::function<void()> on_end) -> base::Result<void> {
                     ORLIX_TRY(life.browser_watch, parts.watch_process_end(process, std::move(on_end)));
                     return {};
                   },
                   .membership_notice = *life.membership_notice,
                   .post_check = parts.supervision.post_check});
    }
    // Refused only once the loop has ended, when the viewer is ending anyway.
    (void)app.run_on_ui([answer, hardened = std::move(hardened)]() mutable { (*answer)(std::move(hardened)); });
  });
  if (!posted) {
    tool::abort_tool_viewer(*life.end);
    (*answer)(base::fail(std::string(kViewerEnding)));
  }
}

// Steps after the job exists; a failure goes through tear_down.
base::Result<void> run_in_job(fw::AppContext context, const std::vector<tool::Compatibility>& table,
                              ViewerParts& parts, ViewerLife& life) {
  // Every deadline of the page counts its own time, not the machine's.
  tool::PageClock& page_clock = *life.page_clock;
  tool::AwakeClock& clock = page_clock;
  tool::ToolTerminator& end = *life.end;

  // Job watcher: new members get the browser's processors and ask the
  // watchdog for a re-check; memory over the limit ends the job with 125,
  // a member that could not be given them with 126.
  // Once the window is hardened, each new member also has the browser's
  // membership proved again, on the UI thread.
  tool::BrowserScheduling& scheduling = *life.scheduling;
  if (!parts.supervision.start_job_watcher({.system = *life.system,
                                            .clock = clock,
                                            .end = end,
                                            .recheck = life.recheck,
                                            .on_new_member =
                                                [&scheduling, notice = life.membership_notice](
                                                    const platform::ProcessIdentity& m) -> base::Result<void> {
                                              ORLIX_TRY_VOID(scheduling.adopt_new_member(m));
                                              notice->raise();
                                              return {};
                                            }})) {
    tool::abort_tool_viewer(end);
    return base::fail(std::string(kViewerEnding));
  }

  // Deadlines and the watchdog.
  ORLIX_TRY(std::uint64_t now, tool::awake_now_ms(clock));
  auto published = tool::make_deadline_cell(0);
  auto print = tool::make_deadline_cell(0);
  auto leases = std::make_shared<tool::ToolLeaseTable>(now, published);
  tool::ToolTopology& topology = *life.topology;
  if (!parts.supervision.spawn_watchdog(
          {.published = published,
           .print = print,
           .recheck = life.recheck,
           .clock = clock,
           .end = end,
           .pin = [&topology] { return topology.pin_tool_thread("watchdog"); },
           .checks = tool::make_isolation_checks(scheduling, *life.binding, *life.census),
           .account_page_time = [&page_clock] { page_clock.account_run_delay(); }})) {
    return base::fail(std::string(kViewerEnding));
  }
  auto answered = [&page_clock] { page_clock.note_answer(); };
  life.heartbeat = std::make_shared<const tool::HeartbeatRecord>(tool::HeartbeatRecord{
      .published = published, .table = leases, .print = print, .end = end, .clock = clock, .on_answer = answered});

  // Until the window is hardened the UI thread keeps off the control CPU,
  // as every helper thread does: a new process takes the mask of the thread
  // that starts it, and the engine starts its processes from this thread.
  // Pinned from the start, it would have them all begin on the one control
  // CPU, beside it, until the job watcher or hardening moved them.
  if (!topology.check_viewer_threads()) {
    tool::abort_tool_viewer(end);
    return base::fail(std::string(kViewerEnding));
  }

  // The tool file: an accepted page or the error page; either is shown.
  // The check has a time budget of its own, after which it refuses the
  // tool; the start horizon is moved out before it begins, so that a check
  // that runs out shows its error page instead of ending the viewer as
  // unresponsive.
  tool::ToolPageChoice choice;
  {
    ORLIX_TRY(std::string bytes, tool::read_tool_input(*parts.files, parts.input_fd));
    ORLIX_TRY(std::uint64_t before_check, tool::awake_now_ms(clock));
    if (leases->extend_tool_start_horizon(before_check) != tool::LeaseAnswer::extended)
      return base::fail(std::string(kStartupDeadlineUnavailable));
    tool::AwakeTimeClock check_clock(clock);
    choice = tool::choose_tool_page(bytes, table, {.clock = &check_clock});
  }

  // The browser gets up to a minute from here to come up.
  ORLIX_TRY(std::uint64_t before_browser, tool::awake_now_ms(clock));
  if (leases->extend_tool_start_horizon(before_browser) != tool::LeaseAnswer::extended)
    return base::fail(std::string(kStartupDeadlineUnavailable));

  ORLIX_TRY(tool::InstanceChoice instance, tool::resolve_tool_instance_id(parts.env));
  const tool::ToolAddresses at = tool::make_tool_addresses(instance.id);
  ORLIX_TRY(std::string profile,
            instance.launched ? parts.profiles.verify(instance.id) : parts.profiles.create(instance.id));
  life.profile_folder = profile;
  ORLIX_TRY_VOID(tool::write_owner_pid(*parts.files, profile, parts.pid));
  ORLIX_TRY_VOID(keep_files_in_profile(parts, profile));

  strip_viewer_context(context);

  ORLIX_TRY(tool::DenyAllListener responder, parts.start_responder());
  life.responder = responder;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(responder.port);

  // The page's downloads reach the broker from the backend's creation on; it
  // gets the window for its dialogs once the application exists.
  auto downloads = ToolDownloadBroker::create({
      .origin = at.origin,
      .downloads_folder = profile + "/" + std::string(kToolDownloadsFolder),
      .files = parts.files,
      .clock = &clock,
      .gate = std::make_shared<tool::ToolDownloadGate>(),
      .print_deadline = print,
      .dialogs = parts.tool_dialogs,
  });

  const tool::ToolProtocolState scheme_state{.scheme_form = at.scheme_form, .page = choice.page};
  // The window goes to the page at once; the scheme's answer waits until
  // the web view has been hardened.
  auto page_hold = std::make_shared<tool::ToolPageHold>();
  ORLIX_TRY(std::shared_ptr<fw::Backend> backend,
            parts.make_backend({.scheme = at.scheme,
                                .serve =
                                    [scheme_state](std::string_view label, std::string_view method,
                                                   std::string_view uri) {
                                      return serve_page(scheme_state, label, method, uri);
                                    },
                                .page_hold = page_hold,
                                .proxy = proxy,
                                .profile_folder = profile,
                                .origin = at.origin,
                                .on_engine_failed = [&end] { end.end_job(tool::ToolExit::browser_failed); },
                                .downloads = downloads}));

  auto setup_error = std::make_shared<std::optional<base::Error>>();
  ToolWindowSetup window_setup{
      .title = choice.title,
      .profile_folder = profile,
      .origin = at.origin,
      .page_address = at.page,
      .heartbeat = life.heartbeat,
      .files = parts.files,
      .spawn_heartbeat = parts.supervision.spawn_heartbeat,
      .pin_heartbeat = [&topology] { return topology.pin_tool_thread("heartbeat"); },
      .harden =
          [&life, &parts](fw::AppHandle& app, fw::Window&, ToolWindowSetup::HardenDone done) {
            harden_viewer_window(app, life, parts, std::move(done));
          },
      .on_setup_failed = [setup_error](const base::Error& error) { *setup_error = error; },
      .page_hold = page_hold,
  };
  fw::AppBuilder builder;
  builder.invoke_handler(refuse_tool_commands)
      .on_window_event([&end](fw::AppHandle&, fw::Window& window, fw::WindowEvent& event) {
        on_tool_window_event(end, window, event);
      })
      .setup([window_setup, setup_error, downloads](fw::AppHandle& app) -> base::Result<void> {
        downloads->attach(tool_download_ui(app));
        auto built = build_tool_window(app, window_setup);
        if (!built) *setup_error = built.error();
        return built;
      });
  ORLIX_TRY(fw::App app, builder.build(std::move(context), std::move(backend)));
  const int code = app.run();
  if (*setup_error) return std::unexpected(**setup_error);
  if (code != 0) return base::fail("The isolated tool viewer's window ended with " + std::to_string(code) + ".");
  // The framework's own end: the whole job goes with the window.
  tool::stop_tool_job(end, "exit");
  return {};
}

}  // namespace

base::Result<void> run_isolated_tool_viewer(fw::AppContext context, std::vector<tool::Compatibility> table,
                                            ViewerParts& parts) {
  // Identity and slot: nothing exists yet that would need undoing.
  const std::string sid = tool::tool_user_sid(parts.uid);
  if (!tool::is_valid_sid_text(sid)) return base::fail(std::string(kViewerSidInvalid));
  ORLIX_TRY(std::string slot_folder, parts.slot_folder());
  ORLIX_TRY(tool::ToolSlotGuard slot, tool::claim_tool_slot(slot_folder, sid));

  if (tool::compute_tool_topology(parts.topology_facts()).failed)
    return base::fail(std::string(tool::kTopologyRefused));

  ORLIX_TRY(std::unique_ptr<platform::Job> job, parts.make_job());
  auto life = std::make_unique<ViewerLife>(std::move(job));
  life->system = parts.make_system(life->job.job());
  life->end = parts.make_terminator(life->job.job());
  life->topology = std::make_unique<tool::ToolTopology>(*life->system);
  life->scheduling = std::make_unique<tool::BrowserScheduling>(*life->topology);
  life->binding = std::make_unique<tool::BrowserBinding>(*life->topology);
  life->census = std::make_unique<tool::RendererCensus>(*life->scheduling, *life->binding, *parts.clock,
                                                        parts.process_kinds);
  life->page_clock =
      std::make_unique<tool::PageClock>(*parts.clock, tool::renderer_run_delays(*life->census, *life->system));

  auto ran = run_in_job(std::move(context), table, parts, *life);
  if (ran) return ran;
  auto reason = tear_down(*life, parts.profiles, ran.error());
  slot.release_tool_slot();
  return reason;
}

}  // namespace orlix::app
