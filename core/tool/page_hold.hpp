#pragma once
// Holds the answers of the viewer's private scheme until the viewer's
// checks of its web engine have passed.
//
// The window is sent to the tool page as soon as it exists, so that the
// engine starts its processes and asks for the page while the viewer is
// still proving that those processes are its own. The answer (the page, or
// a refusal) waits here until release(): nothing the scheme serves reaches
// a web view before every check has passed. A hold that is never released
// delivers nothing; a held delivery is dropped with the hold.
//
// The first delivery held runs the hook given to when_first_asked (once,
// also when the hook is given after that delivery): the engine's processes
// then exist, and the checks can begin.
//
// Thread: any. Deliveries and the hook run on the thread that calls
// deliver(), when_first_asked() or release(), never under the hold's lock;
// held deliveries run in the order they arrived.
//
// Usage:
//   auto hold = std::make_shared<ToolPageHold>();
//   hold->when_first_asked([app] { app.run_on_ui(check_then_release); });
//   // in the scheme handler:
//   hold->deliver([respond = std::move(respond), reply]() mutable { respond(reply); });
//   // once every check has passed:
//   hold->release();

#include <functional>
#include <mutex>
#include <vector>

namespace orlix::tool {

class ToolPageHold {
 public:
  using Delivery = std::move_only_function<void()>;

  // Runs `delivery` now once released; before that, keeps it.
  void deliver(Delivery delivery);
  // Runs every kept delivery, in order, and every later one at once.
  void release();
  void when_first_asked(std::move_only_function<void()> hook);
  bool released() const;

 private:
  mutable std::mutex mutex_;
  bool released_ = false;
  bool asked_ = false;
  std::move_only_function<void()> first_asked_;
  std::vector<Delivery> held_;
};

}  // namespace orlix::tool
