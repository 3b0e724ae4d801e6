/*
 * Builds the application in the constructor, runs it on a second thread unless it ends at once,
 * and hands back its exit code.
 */
#include "framework/headless/headless_run.hpp"

namespace orlix::fw {

HeadlessRun::HeadlessRun(AppBuilder builder, AppContext context,
                         std::shared_ptr<HeadlessBackend> backend)
    : backend_(std::move(backend)) {
  auto built = builder.build(std::move(context), backend_);
  if (!built) {
    error_ = built.error();
    return;
  }
  app_.emplace(std::move(*built));
  if (app_->ends_at_once()) {
    exit_code_ = app_->run();
    return;
  }
  runner_ = std::thread([this] { exit_code_ = app_->run(); });
  backend_->wait_until_started();
}

HeadlessRun::~HeadlessRun() {
  // A std::thread destroyed while joinable ends the process, so a run not yet waited for is
  // stopped here.
  if (runner_.joinable()) stop(0);
}

int HeadlessRun::wait() {
  if (runner_.joinable()) runner_.join();
  return exit_code_;
}

int HeadlessRun::stop(int code) {
  if (runner_.joinable()) {
    backend_->quit(code);
    runner_.join();
  }
  return exit_code_;
}

}  // namespace orlix::fw
