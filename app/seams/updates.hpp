#pragma once
// The update check and the install on the way out.
//
// Usage:
//   app.runtime().spawn([updates, app]() mutable { updates->run_update_check(app); });
//
// Thread: the runtime's task threads, as stated per call.

#include "framework/app/app.hpp"

namespace orlix::app {

class Updates {
 public:
  virtual ~Updates() = default;
  // Runs as a task of its own; stores and reports its result.
  virtual void run_update_check(fw::AppHandle& app) = 0;
  // Started by the quit path when an update is available; always ends the
  // program (exit code 0).
  virtual void install_update(fw::AppHandle& app) = 0;
};

}  // namespace orlix::app
