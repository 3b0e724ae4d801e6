/*
 * Carries out the event commands of a page. run() reads the arguments, then registers, removes or
 * emits through the core, and hands back a JSON value or an error; handle_event_module() makes
 * that the answer of the call. The readers return at the first failure, so nothing is changed or
 * emitted until all arguments of the command were accepted.
 */
#include "framework/modules/event_module.hpp"

#include <string>

#include "framework/app/app_core.hpp"
#include "framework/event/event_name.hpp"

namespace orlix::fw {

namespace {

// The payload travels as JSON text; absent means null.
base::Result<std::string> payload_text(const Args& args) {
  ORLIX_TRY(auto payload, args.get_optional<Json>("payload"));
  if (!payload) return std::string("null");
  // The default error handler would throw on invalid UTF-8; this one replaces the bad bytes.
  return payload->dump(-1, ' ', false, Json::error_handler_t::replace);
}

base::Result<std::string> event_name(const Args& args) {
  ORLIX_TRY(auto name, args.get<std::string>("event"));
  if (!is_valid_event_name(name))
    return base::fail(invalid_args_message(args.command(), "event", kInvalidEventName));
  return name;
}

base::Result<std::optional<std::string>> target_label(const Args& args, bool required) {
  std::optional<std::string> label;
  if (required) {
    ORLIX_TRY(auto l, args.get<std::string>("target"));
    label = std::move(l);
  } else {
    ORLIX_TRY(auto l, args.get_optional<std::string>("target"));
    label = std::move(l);
  }
  // Labels are held to the same rule as event names, but the error names "target".
  if (label && !is_valid_event_name(*label))
    return base::fail(invalid_args_message(args.command(), "target", kInvalidLabel));
  return label;
}

base::Result<Json> run(AppCore& core, std::string_view command, Invoke& call) {
  const Args& args = call.args;
  if (command == "listen") {
    ORLIX_TRY(auto name, event_name(args));
    ORLIX_TRY(auto target, target_label(args, false));
    // The listener is stored under the caller's webview label. The id returned is what the page
    // passes back as "eventId", and unlisten looks under the same label.
    auto id = core.events().add_page_listener(call.window->webview_label(), name, target);
    return Json(id);
  }
  if (command == "unlisten") {
    ORLIX_TRY(auto name, event_name(args));
    ORLIX_TRY(auto id, args.get<std::uint64_t>("eventId"));
    // Unknown ids are fine: a page may unlisten twice.
    core.events().remove_page_listener(call.window->webview_label(), name, id);
    return Json(nullptr);
  }
  if (command == "emit") {
    ORLIX_TRY(auto name, event_name(args));
    ORLIX_TRY(auto payload, payload_text(args));
    ORLIX_TRY_VOID(core.emit(Event{name, payload, std::nullopt}));
    return Json(nullptr);
  }
  if (command == "emit_to") {
    // Read before the event name, so if both are bad the error is about "target".
    ORLIX_TRY(auto target, target_label(args, true));
    ORLIX_TRY(auto name, event_name(args));
    ORLIX_TRY(auto payload, payload_text(args));
    ORLIX_TRY_VOID(core.emit(Event{name, payload, target}));
    return Json(nullptr);
  }
  return base::fail(not_implemented_message(call.command));
}

}  // namespace

void handle_event_module(AppCore& core, std::string_view command, Invoke& call) {
  auto out = run(core, command, call);
  if (out) {
    call.responder.resolve(*out);
  } else {
    call.responder.reject(out.error().message);
  }
}

}  // namespace orlix::fw
