/*
 * Builds the application context on a separate thread with a large stack and turns a failed start
 * into one line of text and an exit code. run_context_thread owns the slot, the new thread fills
 * it through context_thread_body, and the join in run_on_named_thread lets the caller read it
 * afterwards without a lock.
 */
#include "app/context/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <new>

#include "app/context/app_context.hpp"

namespace orlix::app {
namespace {

// Lives on the stack of run_on_named_thread, which joins before it returns, so the pointer to the
// body stays valid while the thread uses it.
struct ThreadStart {
  std::string name;
  const std::function<void()>* body;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  // Naming can only fail for a name over 15 bytes; the thread runs either way.
  (void)pthread_setname_np(pthread_self(), start->name.c_str());
  (*start->body)();
  return nullptr;
}

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace

int run_on_named_thread(std::string_view name, std::size_t stack_size, const std::function<void()>& body) {
  pthread_attr_t attr;
  // The pthread calls return the error number instead of setting errno, so it is passed on as it
  // is.
  if (int err = pthread_attr_init(&attr); err != 0) return err;
  int err = pthread_attr_setstacksize(&attr, stack_size);
  ThreadStart start{std::string(name.substr(0, 15)), &body};
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, &thread_main, &start);
  pthread_attr_destroy(&attr);
  if (err != 0) return err;
  // The caller waits at once: the thread only exists to give the body its stack.
  const int joined = pthread_join(thread, nullptr);
  ORLIX_ASSERT(joined == 0);
  return 0;
}

ContextSlot& context_thread_body(ContextSlot& slot, const fw::EmbeddedPages& pages) {
  try {
    slot = build_app_context(pages);
  } catch (const std::bad_alloc&) {
    // Out of memory ends the process the standard way; no partial record.
    throw;
  } catch (const std::exception& e) {
    // bad_alloc derives from std::exception, so its handler has to stand first or it would end up
    // here.
    slot = base::Result<fw::AppContext>(std::unexpected(base::Error{e.what()}));
  }
  return slot;
}

std::expected<fw::AppContext, StartFailure> run_context_thread(const fw::EmbeddedPages& pages) {
  ContextSlot slot;
  const int err = run_on_named_thread(kContextThreadName, kContextThreadStackSize,
                                      [&] { context_thread_body(slot, pages); });
  if (err != 0) return std::unexpected(thread_creation_failure(err));
  if (!slot) return std::unexpected(context_build_failure(base::Error{"it delivered no result"}));
  if (!*slot) return std::unexpected(context_build_failure(slot->error()));
  return std::move(**slot);
}

StartFailure thread_creation_failure(int os_error) {
  // The size is fixed text, to be changed together with kContextThreadStackSize.
  return {"unable to create thread with 8MiB stack: " + os_error_text(os_error)};
}

StartFailure context_build_failure(const base::Error& error) {
  return {std::string(kProductName) + ": the generated context failed during its creation — " + error.message};
}

int report_start_failure(const StartFailure& failure, std::FILE* stream) {
  std::fprintf(stream, "%s\n", failure.line.c_str());
  // Flushed here, so the line is out before the caller ends the process.
  std::fflush(stream);
  return failure.exit_code;
}

}  // namespace orlix::app
