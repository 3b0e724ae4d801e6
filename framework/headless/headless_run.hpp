#pragma once
// Runs a built application on the headless backend from a test or benchmark:
// run() goes to a thread of its own and start() returns once set-up has run.
//
// Usage:
//   auto backend = std::make_shared<HeadlessBackend>();
//   HeadlessRun run(AppBuilder().setup(hook), std::move(context), backend);
//   ASSERT_TRUE(run.started());               // false: build failed (run.error())
//   HeadlessDriver page(backend);
//   ...
//   EXPECT_EQ(run.stop(0), 0);                // exit(0) and join; also the destructor
//
// One thread drives it; not for concurrent use.

#include <memory>
#include <optional>
#include <thread>

#include "framework/app/app.hpp"
#include "framework/headless/headless_backend.hpp"

namespace orlix::fw {

class HeadlessRun {
 public:
  HeadlessRun(AppBuilder builder, AppContext context, std::shared_ptr<HeadlessBackend> backend);
  ~HeadlessRun();
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  bool started() const { return app_.has_value(); }
  const std::optional<base::Error>& error() const { return error_; }
  AppHandle handle() const { return app_->handle(); }

  // Waits for run() to return on its own (after an exit request or a failed
  // set-up) and gives its exit code.
  int wait();
  // Asks the application to exit with `code`, then waits.
  int stop(int code = 0);

 private:
  std::shared_ptr<HeadlessBackend> backend_;
  std::optional<App> app_;
  std::optional<base::Error> error_;
  std::thread runner_;
  int exit_code_ = -1;
};

}  // namespace orlix::fw
