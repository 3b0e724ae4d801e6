/*
 * Admits one model question at a time and carries it through a worker process started for it
 * alone. Admission fills a slot shared between the assistant and the ticket it hands out; the
 * blocking exchange then works from the ticket's frame and cancel word without touching the slot.
 * Cancelling only sets that word, which the exchange checks before the spawn, during the wait and
 * after the kill. Releasing or destroying the ticket makes room for the next question.
 */
#include "core/services/ollama_relay.hpp"

#include "core/services/bundle_to_run.hpp"
#include "core/services/control_frame.hpp"
#include "core/services/worker_environment.hpp"
#include "platform/environment.hpp"

namespace orlix::services {

struct InFlightRequest {
  std::string id;
  std::shared_ptr<CancelWord> cancel;
};

struct OllamaTicket::Slot {
  base::Poisonable<std::optional<InFlightRequest>> request;
};

using base::fail;

OllamaTicket::OllamaTicket(std::shared_ptr<Slot> slot, Json frame, std::shared_ptr<CancelWord> cancel)
    : slot_(std::move(slot)), frame_(std::move(frame)), cancel_(std::move(cancel)) {}

// Moving leaves the source with a null slot_, so its destructor releases nothing.
OllamaTicket::OllamaTicket(OllamaTicket&&) noexcept = default;

OllamaTicket& OllamaTicket::operator=(OllamaTicket&& other) noexcept {
  // Without this test, a self-move would release the ticket's own request.
  if (this != &other) {
    release();
    slot_ = std::move(other.slot_);
    frame_ = std::move(other.frame_);
    cancel_ = std::move(other.cancel_);
  }
  return *this;
}

OllamaTicket::~OllamaTicket() { release(); }

void OllamaTicket::release() {
  if (!slot_) return;
  // slot_ is emptied before the lock is taken, so a second release() returns at once and cannot
  // clear a request admitted since.
  std::shared_ptr<Slot> slot = std::move(slot_);
  auto guard = slot->request.lock();
  if (guard) (**guard).reset();
}

Ollama::Ollama(AssistantSetup setup) : setup_(std::move(setup)), slot_(std::make_shared<OllamaTicket::Slot>()) {}

Ollama::~Ollama() = default;

std::variant<base::Result<Json>, OllamaTicket> Ollama::admit(const std::string& id, const OllamaRequest& request) {
  if (!is_ollama_request_id(id)) return base::Result<Json>(fail(kInvalidOllamaId));
  if (request.action == OllamaAction::cancel) {
    cancel_ollama_request(id);
    return base::Result<Json>(Json(nullptr));
  }
  Json frame = ollama_frame(id, ollama_request_json(request));
  if (auto size = check_ollama_frame_size(frame); !size) return base::Result<Json>(std::unexpected(size.error()));
  auto cancel = std::make_shared<CancelWord>(0);
  auto guard = slot_->request.lock();
  if (!guard) return base::Result<Json>(fail(kOllamaBusy));
  if (setup_.while_locked) setup_.while_locked();
  std::optional<InFlightRequest>& slot = **guard;
  if (slot) return base::Result<Json>(fail(kOllamaInFlight));
  slot = InFlightRequest{id, cancel};
  return OllamaTicket(slot_, std::move(frame), std::move(cancel));
}

void Ollama::cancel_ollama_request(const std::optional<std::string>& id) {
  auto guard = slot_->request.lock();
  if (!guard) return;
  std::optional<InFlightRequest>& slot = **guard;
  // The word is shared with the ticket, so the store reaches a relay() running on another thread.
  if (slot && (!id || *id == slot->id)) slot->cancel->store(1, std::memory_order_release);
}

bool Ollama::in_flight() const {
  auto guard = slot_->request.lock();
  return guard && (*guard)->has_value();
}

base::Result<Json> Ollama::relay(const Json& frame, const CancelWord& cancel) {
  ORLIX_TRY(const BundleToRun bundle, verify_bundle_to_run(setup_.resource_folder, setup_.runtime, setup_.files));
  // Verification can take a while; a cancel that came meanwhile stops here, before a process
  // exists.
  if (cancel.load(std::memory_order_acquire) != 0) return fail(kOllamaCancelled);

  EnvironmentMap environment = inherited_environment(
      setup_.environment ? setup_.environment() : platform::process_environment_entries());
  drop_proxy_variables(environment);
  environment.insert_or_assign("ORLIX_DESKTOP_OLLAMA_ONLY", "1");
  ORLIX_TRY(RuntimeProcess worker, RuntimeProcess::spawn(bundle.root, std::move(environment), bundle.options));

  // The one frame; no bootstrap. Its write shares the reply's limit.
  base::Result<Json> reply = [&]() -> base::Result<Json> {
    // A failed write returns from the lambda only, so the kill below still runs.
    ORLIX_TRY_VOID(worker.write_control_frame(frame, setup_.reply_limit));
    return worker.wait_reply_cancellable(setup_.reply_limit, cancel, 0);
  }();
  if (setup_.after_reply) setup_.after_reply();
  worker.kill_runtime();
  // Tested before the reply, so a cancelled request gives kOllamaCancelled whatever result or
  // failure the wait returned.
  if (cancel.load(std::memory_order_acquire) != 0) return fail(kOllamaCancelled);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return ollama_outcome(frame, *reply);
}

}  // namespace orlix::services
