#include "app/command_dispatch.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/command_table.hpp"
#include "core/shell/origin.hpp"
#include "core/url/url.hpp"

namespace orlix::app {

bool is_bridge_base_address(std::string_view address) {
  // The bridge sends the token to this address: plain http would hand it to
  // anyone on the path, so http is for this machine only.
  const bool https = address.starts_with("https://");
  if (!https && !address.starts_with("http://")) return false;
  auto parsed = url::Url::parse(address);
  if (!parsed) return false;
  const std::string host = parsed->hostname();
  if (host.empty()) return false;
  return https || shell::is_loopback_host(host);
}

bool CommandDispatcher::dispatch_command(fw::Invoke& call) const {
  const CommandTask task = command_task(call.command);
  if (task == nullptr) return false;
  fw::AppHandle app = call.app;
  // A runtime that has shut down drops the task; its responder then answers
  // that the command ended without an answer.
  app.runtime().spawn([seams = seams_, task, call = std::move(call)]() mutable { task(seams, call); });
  return true;
}

fw::InvokeHandler make_command_dispatcher(Seams seams) {
  auto dispatcher = std::make_shared<CommandDispatcher>(std::move(seams));
  return [dispatcher](fw::Invoke& call) { return dispatcher->dispatch_command(call); };
}

}  // namespace orlix::app
