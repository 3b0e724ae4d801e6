#include "app/commands/command_dispatch.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/commands/command_table.hpp"

namespace orlix::app {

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
