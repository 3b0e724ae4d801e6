#pragma once
// Building the application context on a thread of its own with an 8 MiB
// stack, named kContextThreadName, while start-up waits for it.
//
// Start-up turns a failure into the process's end:
//   auto ctx = app::run_context_thread(pages);
//   if (!ctx) return app::report_start_failure(ctx.error(), stderr);  // exit code
//   run(std::move(*ctx));
//
// No exit() in here: failures come back as values.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "framework/context/app_context.hpp"

namespace orlix::app {

// Says the thread creates the generated context; Linux allows 15 characters.
inline constexpr std::string_view kContextThreadName = "create-gen-ctx";
inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;
inline constexpr int kContextFailureExitCode = 101;

// Where the context thread leaves its result.
using ContextSlot = std::optional<base::Result<fw::AppContext>>;

// The thread's body: builds the context from the pages into the slot and
// returns the slot.
ContextSlot& context_thread_body(ContextSlot& slot, const fw::EmbeddedPages& pages);

struct StartFailure {
  std::string line;  // the one diagnostic line, without the newline
  int exit_code = kContextFailureExitCode;
  friend bool operator==(const StartFailure&, const StartFailure&) = default;
};

// Runs context_thread_body on its thread, joins it at once and hands the
// context back. Failures:
//   - the thread cannot be created: "unable to create thread with 8MiB stack:
//     <system error> (os error N)";
//   - the body failed: "Orlix Desktop: the generated context failed during its
//     creation — <error>".
std::expected<fw::AppContext, StartFailure> run_context_thread(const fw::EmbeddedPages& pages);

// The two failures, as run_context_thread reports them.
StartFailure thread_creation_failure(int os_error);
StartFailure context_build_failure(const base::Error& error);

// Writes the failure's line to `stream` and returns its exit code.
int report_start_failure(const StartFailure& failure, std::FILE* stream);

// The thread primitive underneath: runs `body` on a new joinable thread with
// the given name and stack size and joins it. Returns 0, or the errno of the
// failed creation (the body then never runs).
int run_on_named_thread(std::string_view name, std::size_t stack_size,
                        const std::function<void()>& body);

}  // namespace orlix::app
