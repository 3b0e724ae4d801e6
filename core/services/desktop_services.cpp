/*
 * Runs one worker process and its status on behalf of start, status, stop and refresh-session
 * requests. handle_services_request notes the generation, does the keyring work under
 * keyring_order_, then changes runtime and status under locked_, and emits a copy once that lock
 * is free. A stop or a shutdown raises generation_ before it queues for a lock, so a start holding
 * an older number gives up at its next check. The two locks are taken one after the other, not
 * nested.
 */
#include "core/services/desktop_services.hpp"

#include "core/services/bundle_to_run.hpp"
#include "core/services/control_frame.hpp"
#include "core/services/reply_wait.hpp"
#include "core/services/worker_environment.hpp"
#include "platform/environment.hpp"

namespace orlix::services {
namespace {

using base::fail;

// Stops a runtime gracefully and lets it go.
void release(std::optional<RuntimeProcess>& slot) {
  if (!slot) return;
  (void)slot->stop_runtime();
  slot.reset();
}

}  // namespace

DesktopServices::DesktopServices(ServicesSetup setup) : setup_(std::move(setup)) {}

DesktopServices::~DesktopServices() = default;

// A start that read 4 is cancelled once a stop has raised the counter to 5. Shutdown cancels
// whatever number was read.
bool DesktopServices::cancelled(std::uint64_t seen) const {
  return shutting_down_.load(std::memory_order_acquire) || generation() != seen;
}

// Changes only the runtime and the fields named here; enabled, verified and device_id stay as the
// failed step left them.
void DesktopServices::take_failure_path(Locked& s, std::string reason) {
  release(s.runtime);
  s.status.state = "unavailable";
  s.status.manifest = nullptr;
  s.status.capabilities.clear();
  s.status.reason = std::move(reason);
}

// Takes the runtime as an argument because start calls it before the new runtime is stored in s.
// The token is checked first, so a refused one writes nothing to the worker.
base::Result<void> DesktopServices::refresh_session(RuntimeProcess& runtime, std::string_view token) {
  ORLIX_TRY_VOID(check_notification_token(token));
  ORLIX_TRY_VOID(runtime.write_control_frame(session_frame(token), setup_.limits.exchange));
  ORLIX_TRY(const Json reply, runtime.wait_reply(setup_.limits.exchange));
  return check_session_reply(reply);
}

// The caller must hold the lock and have seen that s.runtime has a value; it is dereferenced
// unchecked.
base::Result<void> DesktopServices::query_status(Locked& s) {
  ORLIX_TRY_VOID(s.runtime->write_control_frame(status_frame(), setup_.limits.exchange));
  ORLIX_TRY(const Json reply, s.runtime->wait_reply(setup_.limits.exchange));
  return accept_status_reply(s.status, reply);
}

base::Result<void> DesktopServices::start(Locked& s, const std::optional<DeviceGrant>& grant,
                                          const std::optional<std::string>& token, std::uint64_t seen) {
  // The old runtime goes before the cancel check, so a cancelled start leaves none running either.
  release(s.runtime);
  if (cancelled(seen)) return fail(kStartupCancelled);
  // Set before the slow steps, so enabled_ already matches the request while the worker is
  // starting; handle_services_request stores the final value.
  enabled_.store(grant.has_value(), std::memory_order_release);
  s.status = off_status();
  s.status.state = "starting";
  s.status.enabled = grant.has_value();

  ORLIX_TRY(BundleToRun bundle, verify_bundle_to_run(setup_.resource_folder, setup_.runtime, setup_.files));
  s.status.verified = std::make_shared<const BundleManifest>(std::move(bundle.manifest));

  EnvironmentMap environment = inherited_environment(
      setup_.environment ? setup_.environment() : platform::process_environment_entries());
  // Later entries replace earlier ones of the same name: proxy settings win over the inherited
  // environment, and the ORLIX_ values below win over both.
  for (auto& [name, value] : shell::proxy_env_for_child(setup_.proxy)) environment.insert_or_assign(name, value);
  environment.insert_or_assign("ORLIX_DESKTOP_ORIGIN", setup_.origin);
  if (grant) {
    // The grant is checked before any of its values enters the child's environment.
    ORLIX_TRY_VOID(validate_device_grant(*grant, setup_.origin, setup_.token_prefix));
    s.status.device_id = grant->device_id;
    environment.insert_or_assign("ORLIX_DESKTOP_DEVICE_ID", grant->device_id);
    environment.insert_or_assign("ORLIX_DESKTOP_DEVICE_TOKEN", grant->credential);
    environment.insert_or_assign("ORLIX_DESKTOP_ACTOR_ID", grant->actor_id);
    environment.insert_or_assign("ORLIX_DESKTOP_ORG_ID", grant->org_id);
  }

  // From the spawn on, a failure releases the new runtime (a graceful stop)
  // when `runtime` goes out of scope.
  ORLIX_TRY(RuntimeProcess runtime, RuntimeProcess::spawn(bundle.root, std::move(environment), bundle.options));
  ORLIX_TRY_VOID(runtime.write_control_frame(bootstrap_frame(), setup_.limits.bootstrap));
  // This wait runs with the lock held. Passing generation_ and seen lets a stop, which raises the
  // counter before asking for that lock, cut the wait short.
  ORLIX_TRY(const Json reply, runtime.wait_reply_cancellable(setup_.limits.bootstrap, generation_, seen));
  ORLIX_TRY_VOID(check_bootstrap_reply(reply));
  ORLIX_TRY_VOID(apply_readiness(s.status, reply));
  if (token) ORLIX_TRY_VOID(refresh_session(runtime, *token));
  // Stored only after every check has passed, so s.runtime does not hold a half-started worker.
  s.runtime.emplace(std::move(runtime));
  return {};
}

// Runs before locked_ is taken, so slow keyring calls do not hold up the state. The order number
// is drawn under keyring_order_ and so follows the sequence in which the keyring was really used.
DesktopServices::KeyringWork DesktopServices::consult_keyring(const ServicesRequest& request,
                                                              std::uint64_t seen) {
  std::lock_guard order(keyring_order_);
  KeyringWork work{.order = ++keyring_turns_,
                   .grant = std::nullopt,
                   .removed = std::nullopt,
                   .stored_device = std::nullopt};
  std::optional<GrantError> failure;
  switch (request.op) {
    case ServicesOp::start: {
      // Checked in the keyring's order, before the grant is stored: a stop
      // raises the counter before its own turn, so a start overtaken by it
      // cannot bring back the grant it removes.
      if (cancelled(seen)) break;
      const StartRequest& start_request = request.start;
      work.grant =
          resume_or_store_grant(*setup_.grants, setup_.origin, start_request.device_id, start_request.actor_id,
                                start_request.org_id, start_request.credential, setup_.token_prefix);
      if (!*work.grant) failure = work.grant->error();
      break;
    }
    case ServicesOp::stop:
      work.removed = setup_.grants->remove();
      if (!*work.removed) failure = work.removed->error();
      break;
    case ServicesOp::status:
    case ServicesOp::refresh_session: break;
  }
  // A keyring that just let a call time out would only make the page wait
  // as long again; the stored device then reads as unknown (null).
  if (failure && failure->keyring_silent) return work;
  // A failed read gives null here and does not fail the request.
  auto stored = stored_device_summary(*setup_.grants, setup_.origin, setup_.token_prefix);
  work.stored_device = stored ? *stored : std::nullopt;
  return work;
}

void DesktopServices::carry_out(Locked& s, const ServicesRequest& request, KeyringWork& keyring,
                                std::uint64_t seen) {
  switch (request.op) {
    case ServicesOp::start: {
      // An empty grant means consult_keyring saw the start cancelled; a grant holding an error
      // means the keyring work failed.
      if (!keyring.grant) {
        take_failure_path(s, std::string(kStartupCancelled));
        return;
      }
      if (!*keyring.grant) {
        take_failure_path(s, std::move(keyring.grant->error().message));
        return;
      }
      if (auto started = start(s, **keyring.grant, request.start.notification_access_token, seen); !started) {
        take_failure_path(s, std::move(started.error().message));
      }
      return;
    }
    case ServicesOp::status:
      if (s.runtime) {
        // A worker that has exited is reported once and its slot emptied, so later status requests
        // do not try to write to it.
        if (!s.runtime->runtime_running()) {
          release(s.runtime);
          s.status = unavailable_status(s.status.enabled, std::string(kRuntimeExited));
        } else if (auto queried = query_status(s); !queried) {
          take_failure_path(s, std::move(queried.error().message));
        }
      } else if (s.status.state == "off") {
        // Only the state "off" starts a worker here, without a grant. A failure leaves
        // "unavailable", so repeated status requests do not start it again.
        if (auto started = start(s, std::nullopt, std::nullopt, seen); !started) {
          take_failure_path(s, std::move(started.error().message));
        }
      }
      return;
    case ServicesOp::stop: {
      // Read before off_status overwrites it. A second stop finds no runtime and so counts as
      // drained; without this flag it would turn "unknown" into "off".
      const bool was_unknown = s.status.state == "unknown";
      bool drained = true;
      if (s.runtime) {
        drained = s.runtime->stop_runtime();
        s.runtime.reset();
      }
      // consult_keyring fills removed for every stop, which makes this dereference valid.
      GrantResult<void>& removed = *keyring.removed;
      s.status = off_status();
      if (!removed || was_unknown || !drained) {
        s.status.state = "unknown";
        s.status.reason = std::string(kNotDrained);
      }
      // Comes last on purpose: a failed removal ends as "unavailable" with the keyring's message,
      // replacing the "unknown" set above.
      if (!removed) take_failure_path(s, std::move(removed.error().message));
      return;
    }
    case ServicesOp::refresh_session:
      // Without a runtime the request changes nothing, and the token is not checked.
      if (s.runtime) {
        if (auto refreshed = refresh_session(*s.runtime, request.access_token); !refreshed) {
          take_failure_path(s, std::move(refreshed.error().message));
        }
      }
      return;
  }
}

ServicesStatus DesktopServices::handle_services_request(const ServicesRequest& request) {
  const std::uint64_t seen = generation();
  if (request.op == ServicesOp::stop) {
    if (setup_.cancel_assistant) setup_.cancel_assistant();
    // Raised before either lock is requested, so a start already under way sees it. The stop's own
    // seen is now out of date, which is harmless because its path does not test it.
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  if (setup_.after_generation_read) setup_.after_generation_read();
  // Answered as under the lock, without touching the keyring first.
  if (locked_.poisoned()) return unavailable_status(false, std::string(kSupervisorBusy));
  if (shutting_down_.load(std::memory_order_acquire))
    return unavailable_status(false, std::string(kShuttingDown));

  KeyringWork keyring = consult_keyring(request, seen);
  ServicesStatus copy;
  {
    auto guard = locked_.lock();
    if (!guard) return unavailable_status(false, std::string(kSupervisorBusy));
    // Tested again because a shutdown may have begun during the keyring work or the wait for the
    // lock.
    if (shutting_down_.load(std::memory_order_acquire)) return unavailable_status(false, std::string(kShuttingDown));
    Locked& s = **guard;
    carry_out(s, request, keyring, seen);
    // Requests may reach the lock in another order than the keyring's: the
    // stored device read last stands.
    if (keyring.order > s.stored_device_order) {
      // If turn 8 got the lock first, turn 7 fails this test and the value from turn 8 is kept.
      s.stored_device_order = keyring.order;
      s.stored_device = std::move(keyring.stored_device);
    }
    // start and stop replace the whole status, so the stored device is put back on every request.
    s.status.stored_device = s.stored_device;
    enabled_.store(s.status.enabled, std::memory_order_release);
    copy = s.status;
  }
  // After the lock: a listener may ask for the status again.
  if (setup_.emit_state) setup_.emit_state(services_status_json(copy));
  return copy;
}

// The flag and the counter are set before the lock is requested: a start holding it can give up
// early, and a request that gets it afterwards finds the flag and is refused.
void DesktopServices::shutdown_desktop_services() {
  if (setup_.cancel_assistant) setup_.cancel_assistant();
  shutting_down_.store(true, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  std::optional<RuntimeProcess> runtime;
  {
    auto guard = locked_.lock();
    if (!guard) return;
    // A moved-from optional still counts as holding a value, so the slot has to be reset as well
    // before it reads as empty.
    runtime = std::move((*guard)->runtime);
    (*guard)->runtime.reset();
  }
  // Outside the lock: a request that comes in meanwhile is refused at once
  // instead of waiting out the worker's drain.
  release(runtime);
}

}  // namespace orlix::services
