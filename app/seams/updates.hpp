#pragma once
// The update check and the install on the way out.
//   - check_update_status: the status the release feed gives now (never
//     Checking). The network runs on the blocking pool; the future's value
//     is nullopt only when the job was dropped (the program is ending).
//   - store_update_status: replaces the status held in Shell; nothing when
//     Shell is not registered or its lock is poisoned.
//   - run_update_check: checks, stores, reports the status line to the
//     Settings window, and announces an available update (the card).
//     Returns at once; the result arrives later.
//   - install_update: started by the quit path when an update is available;
//     always ends the program with exit code 0.
//
// Usage:
//   app.runtime().spawn([updates, app]() mutable { updates->run_update_check(app); });
//   updates->check_update_status(app).then(app.runtime(), [](std::optional<UpdateStatus> s) { ... });
//
// Thread: any; nothing here blocks on the network.

#include "core/update/update_status.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

class Updates {
 public:
  virtual ~Updates() = default;
  virtual fw::BlockingFuture<update::UpdateStatus> check_update_status(fw::AppHandle& app) = 0;
  virtual void store_update_status(fw::AppHandle& app, const update::UpdateStatus& status) = 0;
  virtual void run_update_check(fw::AppHandle& app) = 0;
  virtual void install_update(fw::AppHandle& app) = 0;
};

}  // namespace orlix::app
