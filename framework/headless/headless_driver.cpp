/*
 * Plays user and page actions by running each one as a task on the backend's UI thread and waiting
 * for it. The task looks up the window or tray by name, acts on it or calls its sink, and returns
 * a result. That result has two layers: the outer one fails when the task could not be run, the
 * inner one when the action itself failed, and both reach the caller as one error. Commands take a
 * further step, since their reply may come after the task has ended and is collected through a
 * shared slot.
 */
#include "framework/headless/headless_driver.hpp"

#include <nlohmann/json.hpp>

#include "framework/app/ui_thread.hpp"
#include "framework/headless/headless_window.hpp"

namespace orlix::fw {

namespace {

base::Error no_window(std::string_view label) {
  return base::Error{"There is no headless window \"" + std::string(label) + "\"."};
}

// JSON text into a document, so the driver can compose argument objects.
nlohmann::ordered_json parse_or_text(std::string_view text) {
  // The last argument turns exceptions off, so bad JSON gives a discarded value. The text {"n":1}
  // becomes an object and 42 a number, while a bare word such as hello is kept as a JSON string.
  auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  return parsed.is_discarded() ? nlohmann::ordered_json(std::string(text)) : parsed;
}

}  // namespace

HeadlessDriver::HeadlessDriver(std::shared_ptr<HeadlessBackend> backend,
                               std::chrono::milliseconds reply_timeout)
    : backend_(std::move(backend)), reply_timeout_(reply_timeout) {}

Result<std::shared_ptr<OneShot<IpcReply>>> HeadlessDriver::invoke_async(
    std::string_view label, std::string_view command, std::string_view args_json,
    PageCallOptions options) {
  auto slot = std::make_shared<OneShot<IpcReply>>();
  // Capturing by reference is sound because this call waits for the task. Only what must outlive
  // it, the request and the promise, is copied or shared.
  auto sent = run_on_ui_and_wait(*backend_, [&]() -> Result<void> {
    auto* window = backend_->find_window(label);
    if (window == nullptr) return std::unexpected(no_window(label));
    IpcRequest request{.command = std::string(command),
                       .args_json = std::string(args_json),
                       .frame_url = options.frame_url.value_or(window->record().url),
                       .top_frame = options.top_frame};
    // The reply callback shares ownership of the promise, so a command may answer long after this
    // task has returned.
    auto promise = std::make_shared<OneShotPromise<IpcReply>>(slot);
    window->sink().on_ipc(std::move(request),
                          [promise](IpcReply reply) { promise->deliver(std::move(reply)); });
    return {};
  });
  // First the failure to run the task, then the missing window reported from inside it. Neither
  // says anything about the command's own outcome, which arrives in the slot.
  if (!sent) return std::unexpected(sent.error());
  if (!*sent) return std::unexpected(sent->error());
  return slot;
}

// Waits on the calling thread, leaving the UI thread free to produce the reply. A command that
// fails still gives a reply, with ok false; an error here means that it was not sent or did not
// answer.
Result<IpcReply> HeadlessDriver::invoke(std::string_view label, std::string_view command,
                                        std::string_view args_json, PageCallOptions options) {
  ORLIX_TRY(auto slot, invoke_async(label, command, args_json, std::move(options)));
  // The timeout covers only the wait for the reply, not the time taken to get the call onto the UI
  // thread.
  auto reply = slot->wait_for(reply_timeout_);
  if (!reply) return base::fail("The command " + std::string(command) + " did not answer.");
  return std::move(*reply);
}

Result<IpcReply> HeadlessDriver::page_emit(std::string_view label, std::string_view event,
                                           std::string_view payload_json) {
  // The payload is parsed first so that it is nested as JSON and not as quoted text: event tick
  // with payload {"n":1} gives {"event":"tick","payload":{"n":1}}.
  nlohmann::ordered_json args{{"event", std::string(event)}, {"payload", parse_or_text(payload_json)}};
  return invoke(label, "plugin:event|emit", args.dump());
}

Result<IpcReply> HeadlessDriver::page_emit_to(std::string_view label, std::string_view target,
                                              std::string_view event,
                                              std::string_view payload_json) {
  nlohmann::ordered_json args{{"target", std::string(target)},
                              {"event", std::string(event)},
                              {"payload", parse_or_text(payload_json)}};
  return invoke(label, "plugin:event|emit_to", args.dump());
}

Result<std::uint64_t> HeadlessDriver::page_listen(std::string_view label, std::string_view event) {
  nlohmann::ordered_json args{{"event", std::string(event)}};
  ORLIX_TRY(auto reply, invoke(label, "plugin:event|listen", args.dump()));
  // A refused listen carries its error text in the reply's json field, so that text is passed on
  // as the error.
  if (!reply.ok) return base::fail(reply.json);
  auto id = nlohmann::ordered_json::parse(reply.json, nullptr, false);
  // Text that did not parse fails this test too, so it needs no check of its own. An answer of 7
  // is accepted; -1, 7.5 and "7" are not.
  if (!id.is_number_unsigned()) return base::fail("listen answered " + reply.json);
  return id.get<std::uint64_t>();
}

std::vector<PageEvent> HeadlessDriver::events(std::string_view webview_label) const {
  return backend_->delivered_events(webview_label);
}

namespace {
// Looks up the window and runs fn on it within one UI task, so the raw pointer is never used
// outside the UI thread.
template <class F>
Result<void> on_window(HeadlessBackend& backend, std::string_view label, F&& fn) {
  auto out = run_on_ui_and_wait(backend, [&]() -> Result<void> {
    auto* window = backend.find_window(label);
    if (window == nullptr) return std::unexpected(no_window(label));
    return fn(*window);
  });
  if (!out) return std::unexpected(out.error());
  return *out;
}
}  // namespace

Result<void> HeadlessDriver::request_close(std::string_view label) {
  return on_window(*backend_, label, [](HeadlessWindow& w) -> Result<void> {
    // Only reports the request to the sink; nothing here destroys the window.
    w.sink().on_close_requested();
    return {};
  });
}

Result<void> HeadlessDriver::press_key(std::string_view label, KeyEvent event) {
  return on_window(*backend_, label, [&](HeadlessWindow& w) -> Result<void> {
    w.press_key(event);
    return {};
  });
}

Result<void> HeadlessDriver::click_menu(std::string_view label, std::string_view item_id) {
  return on_window(*backend_, label, [&](HeadlessWindow& w) { return w.click_menu(item_id); });
}

Result<void> HeadlessDriver::set_scale_factor(std::string_view label, double scale) {
  return on_window(*backend_, label, [&](HeadlessWindow& w) -> Result<void> {
    w.set_scale_factor(scale);
    return {};
  });
}

Result<void> HeadlessDriver::page_navigate(std::string_view label, std::string_view url) {
  return on_window(*backend_, label, [&](HeadlessWindow& w) { return w.page_navigate(url); });
}

Result<void> HeadlessDriver::page_open_window(std::string_view label, std::string_view url) {
  return on_window(*backend_, label, [&](HeadlessWindow& w) -> Result<void> {
    // Success means only that the window was found and its page's request was passed on, not that
    // anything opened.
    w.request_new_window(url);
    return {};
  });
}

Result<void> HeadlessDriver::click_tray_menu(std::string_view tray_id, std::string_view item_id) {
  auto out = run_on_ui_and_wait(*backend_, [&]() -> Result<void> {
    auto* tray = backend_->find_tray(tray_id);
    if (tray == nullptr) return base::fail("There is no tray icon \"" + std::string(tray_id) + "\".");
    const auto& menu = tray->record().menu;
    // A tray without a menu and a menu without this item end in the same error.
    const MenuItem* item = menu ? menu->find(item_id) : nullptr;
    if (item == nullptr) return base::fail("The tray menu has no item \"" + std::string(item_id) + "\".");
    // A disabled item is refused here, before the sink hears of it, just as a user could not
    // choose it.
    if (!item->enabled) return base::fail("The tray menu item \"" + std::string(item_id) + "\" is disabled.");
    tray->sink().on_tray_menu(item_id);
    return {};
  });
  if (!out) return std::unexpected(out.error());
  return *out;
}

Result<void> HeadlessDriver::tray_icon_event(std::string_view tray_id, TrayIconEvent event) {
  auto out = run_on_ui_and_wait(*backend_, [&]() -> Result<void> {
    auto* tray = backend_->find_tray(tray_id);
    if (tray == nullptr) return base::fail("There is no tray icon \"" + std::string(tray_id) + "\".");
    // Passed on as it is, whatever the tray's menu_on_left_click setting says.
    tray->sink().on_tray_icon(event);
    return {};
  });
  if (!out) return std::unexpected(out.error());
  return *out;
}

std::optional<HeadlessWindowRecord> HeadlessDriver::window(std::string_view label) const {
  return backend_->window_record(label);
}

std::optional<HeadlessTrayRecord> HeadlessDriver::tray(std::string_view id) const {
  return backend_->tray_record(id);
}

// Each empty task runs behind what was queued before it. If task A posts B while the first pass
// waits, the second pass waits for B as well. A pass that cannot be run is ignored.
void HeadlessDriver::flush() {
  // Twice: a task run by the first pass may post one more hop (a reply).
  (void)run_on_ui_and_wait(*backend_, [] {});
  (void)run_on_ui_and_wait(*backend_, [] {});
}

}  // namespace orlix::fw
