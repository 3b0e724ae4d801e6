/*
 * Routes a call by module name: event and window have their own handlers, app is answered here
 * from the context's config, and the other known names are rejected as not implemented. The result
 * says whether the module is known, not whether the command succeeded, so a rejected command still
 * gives true.
 */
#include "framework/modules/core_modules.hpp"

#include <array>

#include "framework/app/app_core.hpp"
#include "framework/modules/event_module.hpp"
#include "framework/modules/window_module.hpp"

namespace orlix::fw {

namespace {

constexpr std::array<std::string_view, 6> kOtherCoreModules = {"image", "menu",    "path",
                                                              "resources", "tray", "webview"};

void handle_app_module(AppCore& core, std::string_view command, Invoke& call) {
  const auto& config = core.context().config;
  if (command == "version") {
    call.responder.resolve(Json(config.version));
  } else if (command == "name") {
    call.responder.resolve(Json(config.product_name));
  } else if (command == "identifier") {
    call.responder.resolve(Json(config.identifier));
  } else {
    call.responder.reject(not_implemented_message(call.command));
  }
}

}  // namespace

bool handle_core_module(AppCore& core, std::string_view module, std::string_view command,
                        Invoke& call) {
  if (module == "event") {
    handle_event_module(core, command, call);
  } else if (module == "window") {
    handle_window_module(core, command, call);
  } else if (module == "app") {
    handle_app_module(core, command, call);
  } else if (std::find(kOtherCoreModules.begin(), kOtherCoreModules.end(), module) !=
             kOtherCoreModules.end()) {
    call.responder.reject(not_implemented_message(call.command));
  } else {
    // No answer has been given here, so the caller still has to give one; a dropped responder
    // would reject with kNoAnswer.
    return false;
  }
  return true;
}

}  // namespace orlix::fw
