#pragma once
// The seven native commands as one table: each row (command_table.cpp) says
// what differs, and run_command (command_row.hpp) does the rest.
//
// Usage:
//   if (CommandTask task = command_task(call.command)) task(seams, call);
//
// Pure lookup; any thread.

#include <string_view>

#include "app/seams/seams.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

using CommandTask = void (*)(const Seams& seams, fw::Invoke& call);

// The task of the command named exactly `name` (case-sensitive); null for
// any other name.
CommandTask command_task(std::string_view name);

}  // namespace orlix::app
